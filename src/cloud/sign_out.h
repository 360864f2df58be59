// Sign-out (the account leaves this device) and cloud deletion (the account's rows leave
// the backend). Both run on a worker of the program's task pool and save on every path.
#pragma once

#include "base/result.h"
#include "cloud/cloud.h"

// Forgets the account here (no session, no other devices' data, no last sync time), tells
// the backend to end the session with the token as stored, and saves. Never fails.
void sign_out_task(Cloud const& cloud);

// Deletes every row of the signed-in user from the backend and then the other devices'
// data here. Holds the `syncing` flag throughout (waiting for a running sync first), so no
// sync puts rows back meanwhile. Fails with "signed-out" or the backend's text.
Result<void> delete_cloud_task(Cloud const& cloud);
