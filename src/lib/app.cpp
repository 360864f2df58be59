#include "lib/app.h"
#include "base/clock.h"
#include "base/fatal.h"
#include "store/store_file.h"

void App::register_state(std::unique_ptr<AppState> state)
{
    if (!m_state)
        m_state = std::move(state);
}

Platform& App::platform() const
{
    if (!m_services.platform)
        fatal("no desktop queries: the program was started without a platform");
    return *m_services.platform;
}

AppState& App::state() const
{
    if (!m_state)
        fatal("state is not managed: AppState looked up before setup_app registered it");
    return *m_state;
}

void save_state(App& app)
{
    auto& state = app.state();
    auto data = state.data->lock();
    // A failed save is ignored: the next one writes the whole record again.
    (void)save_data(*data, state.store_path, app.protection(), app.clock().now_unix_ms());
}
