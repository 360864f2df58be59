// The Secret Service protection against a real gnome-keyring. Each case runs as its own
// process inside tests/store/with-secret-service (ctest does this), with a fresh keyring.
#include "store/store_file.h"
#include "store/token_protection_libsecret.h"
#include "support/temp_dir.h"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <cstdlib>
#include <string>
#include <thread>

using namespace std::chrono_literals;

namespace {

// Has to agree with the schema name and attribute under which the protection stores its key, or
// key_items would find nothing. With SECRET_SCHEMA_NONE the name takes part in the match. The
// entry with a null name ends the attribute list.
SecretSchema const KEY_SCHEMA = {
    "app.orven.desktop.TokenKey",
    SECRET_SCHEMA_NONE,
    { { "purpose", SECRET_SCHEMA_ATTRIBUTE_STRING }, { nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING } },
    0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
};

// Items of the key's schema in the keyring, locked ones included.
int key_items()
{
    GError* error = nullptr;
    // SECRET_SEARCH_ALL asks for all matches and not just the first, so a second key made by
    // mistake is counted. The last nullptr ends the list of attribute pairs.
    GList* items = secret_password_search_sync(&KEY_SCHEMA, SECRET_SEARCH_ALL, nullptr, &error, "purpose", "session-tokens", nullptr);
    EXPECT_EQ(error, nullptr) << (error ? error->message : "");
    // An empty result is a null list, whose length is 0.
    int const n = static_cast<int>(g_list_length(items));
    g_list_free_full(items, g_object_unref);
    return n;
}

// Sends one blocking call to the secret service, with a limit of 5 seconds. Floating arguments are
// taken over by the call, so callers do not free them. The reply belongs to the caller; on an
// error the test is marked as failed and null comes back.
GVariant* call(GDBusConnection* bus, char const* path, char const* interface, char const* method, GVariant* args)
{
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.secrets", path, interface, method, args, nullptr,
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    EXPECT_EQ(error, nullptr) << method << ": " << (error ? error->message : "");
    if (error)
        g_error_free(error);
    return reply;
}

std::string default_collection(GDBusConnection* bus)
{
    GVariant* reply = call(bus, "/org/freedesktop/secrets", "org.freedesktop.Secret.Service", "ReadAlias", g_variant_new("(s)", "default"));
    char const* path = nullptr;
    // The & lends a pointer into the reply instead of copying, so the path must be copied to a
    // string before the reply is released.
    g_variant_get(reply, "(&o)", &path);
    std::string out = path;
    g_variant_unref(reply);
    return out;
}

void lock_keyring()
{
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    auto const collection = default_collection(bus);
    // The ^ao format below reads paths up to the null entry, so that entry has to stay last.
    char const* paths[] = { collection.c_str(), nullptr };
    g_variant_unref(call(bus, "/org/freedesktop/secrets", "org.freedesktop.Secret.Service", "Lock",
        g_variant_new("(^ao)", paths)));
    g_object_unref(bus);
}

// The keyring's own unlock with its password, as a login would; no prompt is involved.
void unlock_keyring()
{
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    auto const collection = default_collection(bus);
    // A "plain" session sends secrets without encryption of their own, which lets the password
    // below go in as bare bytes.
    GVariant* opened = call(bus, "/org/freedesktop/secrets", "org.freedesktop.Secret.Service", "OpenSession",
        g_variant_new("(sv)", "plain", g_variant_new_string("")));
    GVariant* output = nullptr;
    char const* session = nullptr;
    // The two outputs are owned differently: output is a new reference to release, while session
    // points into opened, which must therefore outlive the call that uses it.
    g_variant_get(opened, "(v&o)", &output, &session);
    // A std::string cannot be made from a null pointer; SetUp has already stopped the test if the
    // variable is missing.
    std::string const password = std::getenv("ORVEN_TEST_KEYRING_PASSWORD");
    // The parts are the session, its parameters, the password and a content type. The parameters
    // are empty because a plain session has none. Each @ takes over the array made for it.
    GVariant* secret = g_variant_new("(o@ay@ays)", session, g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, "", 0, 1),
        g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, password.data(), password.size(), 1), "text/plain");
    g_variant_unref(call(bus, "/org/freedesktop/secrets", "org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface",
        "UnlockWithMasterPassword", g_variant_new("(o@(oayays))", collection.c_str(), secret)));
    g_variant_unref(output);
    g_variant_unref(opened);
    g_object_unref(bus);
}

// Watches every message on the session bus and counts the method calls by name.
class BusMonitor {
public:
    BusMonitor()
    {
        GError* error = nullptr;
        // Opens a connection of its own instead of taking the shared one from g_bus_get_sync. A
        // monitoring connection can no longer send calls, and the shared one is still needed for
        // that in this process.
        m_bus = g_dbus_connection_new_for_address_sync(std::getenv("DBUS_SESSION_BUS_ADDRESS"),
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
        EXPECT_EQ(error, nullptr) << (error ? error->message : "");
        // Installed before monitoring is switched on, so no watched message can arrive uncounted.
        g_dbus_connection_add_filter(m_bus, filter, this, nullptr);
        // An empty list of match rules means no restriction.
        char const* every_message[] = { nullptr };
        GVariant* reply = g_dbus_connection_call_sync(m_bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
            "org.freedesktop.DBus.Monitoring", "BecomeMonitor", g_variant_new("(^asu)", every_message, 0u), nullptr,
            G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
        EXPECT_EQ(error, nullptr) << (error ? error->message : "");
        if (reply)
            g_variant_unref(reply);
    }
    ~BusMonitor() { g_object_unref(m_bus); }

    // Calls seen so far, once a marker call made now has come through.
    int calls(char const* member)
    {
        int const marks = m_marks;
        GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        // The marker call. The bus passes messages to the monitor in order, so once this one shows
        // up, the calls the bus handled before it have been counted. Without it a count could be
        // read too early, and a check for zero would pass by luck.
        g_variant_unref(g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "GetId", nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr));
        g_object_unref(bus);
        std::unique_lock lock(m_mutex);
        // Gives up after 10 seconds and reports the count so far, so a monitor that receives
        // nothing cannot hang the test.
        m_changed.wait_for(lock, 10s, [&] { return m_marks > marks; });
        // A name not seen yet is inserted with 0, so asking for it is fine.
        return m_counts[member];
    }

private:
    // Runs on GDBus's own worker thread, not on the test's. Returning the message hands it on to
    // normal processing; returning null means the filter has consumed it and must have released
    // it.
    static GDBusMessage* filter(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer self)
    {
        if (!incoming || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL)
            return message;
        auto* monitor = static_cast<BusMonitor*>(self);
        // A message may lack a member name; the fallback keeps a null pointer out of the string.
        std::string const member = g_dbus_message_get_member(message) ?: "";
        {
            std::lock_guard lock(monitor->m_mutex);
            ++monitor->m_counts[member];
            // GetId serves as the mark that calls waits for, whoever sent it.
            if (member == "GetId")
                ++monitor->m_marks;
        }
        monitor->m_changed.notify_all();
        // A watched call is not for this connection, which must not answer it.
        g_object_unref(message);
        return nullptr;
    }

    GDBusConnection* m_bus = nullptr;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::map<std::string, int> m_counts;
    int m_marks = 0;
};

// A socket that takes connections and never answers: a bus that hangs.
class SilentBus {
public:
    explicit SilentBus(std::filesystem::path path)
        : m_path(std::move(path))
    {
        m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr {};
        addr.sun_family = AF_UNIX;
        std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", m_path.c_str());
        EXPECT_EQ(::bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        // Listens before the thread starts, so a client can connect as soon as the constructor
        // returns.
        EXPECT_EQ(::listen(m_fd, 8), 0);
        m_thread = std::thread([this] {
            while (true) {
                int const client = ::accept(m_fd, nullptr, nullptr);
                // This is how the thread ends: the destructor shuts the socket down and the
                // blocked accept fails.
                if (client < 0)
                    return;
                ++m_accepted;
                // Keeps the connection open. Closing it would tell the client at once that the bus
                // is gone, and nothing would hang.
                m_clients.push_back(client);
            }
        });
    }
    ~SilentBus()
    {
        ::shutdown(m_fd, SHUT_RDWR);
        // Joins before m_clients is read, since the thread appends to it without a lock.
        m_thread.join();
        ::close(m_fd);
        for (int c : m_clients)
            ::close(c);
    }
    std::string address() const { return "unix:path=" + m_path.string(); }
    int accepted() const { return m_accepted; }

private:
    std::filesystem::path m_path;
    int m_fd = -1;
    std::thread m_thread;
    // Atomic because the thread counts while the test reads.
    std::atomic<int> m_accepted { 0 };
    std::vector<int> m_clients;
};

class Libsecret : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so the bodies can rely on the
    // variable being set.
    void SetUp() override
    {
        // Never the user's own keyring: only the private one of the wrapper script.
        if (!std::getenv("ORVEN_TEST_KEYRING_PASSWORD"))
            GTEST_FAIL() << "run through tests/store/with-secret-service";
    }
};

}

TEST_F(Libsecret, protected_form_round_trips_and_hides_the_token)
{
    auto protection = make_libsecret_protection(5s);
    std::string const tokens[] = { "eyJhbGciOiJIUzI1NiJ9.payload.sig", "", "r", std::string(3000, 'x'), "ไทย🎮\n\"" };
    for (auto const& token : tokens) {
        SCOPED_TRACE(token.substr(0, 20));
        auto const stored = protection->protect(token);
        ASSERT_TRUE(stored.has_value());
        EXPECT_TRUE(stored->starts_with("v1:"));
        EXPECT_TRUE(protection->is_protected(*stored));
        // The search starts at 3, behind "v1:"; everything after that has to be from the base64
        // alphabet.
        EXPECT_EQ(stored->find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=", 3), std::string::npos);
        // The empty token is found in any text, and "r" may turn up in base64 by chance, so
        // neither says anything here.
        if (token.size() > 2) {
            EXPECT_EQ(stored->find(token), std::string::npos);
        }
        EXPECT_EQ(protection->unprotect(*stored), token);
        // A fresh nonce each time: the same token never gives the same text twice.
        EXPECT_NE(protection->protect(token), stored);
    }
    // Five tokens, each protected twice, and still one key.
    EXPECT_EQ(key_items(), 1);
}

TEST_F(Libsecret, key_is_made_once_and_found_again_by_the_next_run)
{
    EXPECT_EQ(key_items(), 0);
    std::string stored;
    {
        auto first_run = make_libsecret_protection(5s);
        stored = first_run->protect("token-of-the-first-run").value_or("");
    }
    auto second_run = make_libsecret_protection(5s);
    EXPECT_EQ(second_run->unprotect(stored), "token-of-the-first-run");
    EXPECT_TRUE(second_run->protect("another").has_value());
    EXPECT_EQ(key_items(), 1);
}

TEST_F(Libsecret, altered_or_foreign_texts_are_not_undone)
{
    auto protection = make_libsecret_protection(5s);
    auto const good = protection->protect("the-token").value();
    auto flipped = good;
    // Swaps in another valid base64 character, whatever stood there. The text still decodes, so it
    // has to be refused for its content and not for its form.
    flipped[10] = flipped[10] == 'A' ? 'B' : 'A';
    struct Case {
        char const* name;
        std::string stored;
    };
    // The rows fail at different stages. "v1:AAAA" decodes to three bytes, too few to hold
    // anything. Cutting four characters keeps the length a multiple of four, so that text still
    // decodes, while cutting one breaks the base64 itself.
    Case const cases[] = {
        { "one_character_changed", flipped },
        { "tag_cut_off", good.substr(0, good.size() - 4) },
        { "too_short_for_nonce_and_tag", "v1:AAAA" },
        { "not_base64", "v1:@@@@" },
        { "unpadded", good.substr(0, good.size() - 1) },
        { "other_key", make_libsecret_protection(5s)->protect("x").value().substr(0, 3) + "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA" },
        { "plain_token", "the-token" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(protection->unprotect(c.stored), std::nullopt);
    }
    // Shows that the refusals came from the texts: the same object still undoes the unaltered one.
    EXPECT_EQ(protection->unprotect(good), "the-token");
}

TEST_F(Libsecret, locked_keyring_gets_no_new_key)
{
    std::string stored;
    {
        auto before = make_libsecret_protection(5s);
        stored = before->protect("kept-token").value_or("");
    }
    ASSERT_FALSE(stored.empty());
    lock_keyring();
    {
        // The unlock prompt cannot be answered here, so the key cannot be had. The lookup
        // answers "nothing found" for a locked item: no item may be made in its place,
        // where a desktop's unlock prompt would let it replace the key.
        BusMonitor monitor;
        // A new object, because the one above had already obtained the key while the keyring was
        // open.
        auto while_locked = make_libsecret_protection(2s);
        EXPECT_EQ(while_locked->unprotect(stored), std::nullopt);
        EXPECT_EQ(while_locked->protect("t"), std::nullopt);
        EXPECT_EQ(monitor.calls("CreateItem"), 0);
        // Proves that the monitor was receiving calls, without which the zero above would mean
        // nothing.
        EXPECT_GE(monitor.calls("SearchItems"), 1);
    }
    unlock_keyring();
    EXPECT_EQ(key_items(), 1);
    auto after = make_libsecret_protection(5s);
    // The old text can be undone just with the old key, so this also rules out a key replaced by
    // another.
    EXPECT_EQ(after->unprotect(stored), "kept-token");
}

TEST_F(Libsecret, no_secret_service_means_no_protection_and_a_null_session)
{
    TempDir dir;
    // Points at a socket that does not exist, before the protection is made. Changing the
    // environment is acceptable because each case has its own process.
    setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (dir / "no-bus").string()).c_str(), 1);
    auto protection = make_libsecret_protection(5s);
    EXPECT_EQ(protection->protect("t"), std::nullopt);

    Data data;
    data.session = Session { "secret-access", "secret-refresh", 1, { "u", "e" } };
    auto const store = dir / "orven.json";
    // Saving succeeds without protection; the session is given up, not the file and not written in
    // the clear.
    ASSERT_TRUE(save_data(data, store, *protection, 1'740'805'200'000));
    auto const bytes = read_file(store);
    EXPECT_NE(bytes.find(R"("session":null)"), std::string::npos) << bytes;
    EXPECT_EQ(bytes.find("secret-"), std::string::npos);
}

TEST_F(Libsecret, hanging_service_is_given_up_at_the_time_out_and_not_asked_again)
{
    TempDir dir;
    SilentBus bus(dir / "bus");
    setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
    auto protection = make_libsecret_protection(300ms);
    auto const start = std::chrono::steady_clock::now();
    EXPECT_EQ(protection->protect("t"), std::nullopt);
    // Well past the time-out, far short of the wait a hung bus would impose.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
    // The text has the protected form, so it cannot be passed over as a plain token.
    EXPECT_EQ(protection->unprotect("v1:" + std::string(40, 'A')), std::nullopt);
    EXPECT_EQ(protection->protect("t"), std::nullopt);
    // Three requests but one connection: after the first time-out the later ones give up without
    // trying again, so a hung service costs its wait once.
    EXPECT_EQ(bus.accepted(), 1);
}

TEST_F(Libsecret, store_file_round_trip_through_the_real_protection)
{
    TempDir dir;
    auto protection = make_libsecret_protection(5s);
    Data data;
    // Both tokens start with "secret-", so the single search below covers the two of them.
    data.session = Session { "secret-access-71", "secret-refresh-72", 5, { "u", "a@b.th" } };
    auto const store = dir / "orven.json";
    ASSERT_TRUE(save_data(data, store, *protection, 1'740'805'200'000));
    auto const bytes = read_file(store);
    EXPECT_EQ(bytes.find("secret-"), std::string::npos) << bytes;
    EXPECT_NE(bytes.find(R"("access_token":"v1:)"), std::string::npos) << bytes;
    // Stands for a later start of the program: it has to find the key in the keyring to read the
    // session back.
    auto next_run = make_libsecret_protection(5s);
    EXPECT_EQ(load_data(store, *next_run, 1'740'805'200'000).session, data.session);
}
