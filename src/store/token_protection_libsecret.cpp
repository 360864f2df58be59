#include "store/token_protection_libsecret.h"
#include "base/fatal.h"

#include <libsecret/secret.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace {

constexpr std::string_view PREFIX = "v1:";
constexpr std::size_t KEY_BYTES = 32;
constexpr std::size_t NONCE_BYTES = 12;
constexpr std::size_t TAG_BYTES = 16;
// Binds every ciphertext to its use, so no other secret of the same key passes for a token.
constexpr std::string_view AAD = "app.orven.desktop session token v1";

using Key = std::array<unsigned char, KEY_BYTES>;

SecretSchema const KEY_SCHEMA = {
    "app.orven.desktop.TokenKey",
    SECRET_SCHEMA_NONE,
    {
        { "purpose", SECRET_SCHEMA_ATTRIBUTE_STRING },
        { nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING },
    },
    0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
};
constexpr char const* PURPOSE = "session-tokens";
constexpr char const* KEY_LABEL = "ORVEN session key";

constexpr char BASE64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string base64_encode(std::string_view bytes)
{
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        std::uint32_t const v = std::uint32_t(std::uint8_t(bytes[i])) << 16 | std::uint32_t(std::uint8_t(bytes[i + 1])) << 8
            | std::uint8_t(bytes[i + 2]);
        out += { BASE64[v >> 18], BASE64[(v >> 12) & 63], BASE64[(v >> 6) & 63], BASE64[v & 63] };
    }
    if (auto const rest = bytes.size() - i; rest > 0) {
        std::uint32_t v = std::uint32_t(std::uint8_t(bytes[i])) << 16;
        if (rest == 2)
            v |= std::uint32_t(std::uint8_t(bytes[i + 1])) << 8;
        out += { BASE64[v >> 18], BASE64[(v >> 12) & 63], rest == 2 ? BASE64[(v >> 6) & 63] : '=', '=' };
    }
    return out;
}

int base64_value(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

// Padded base64 only; anything else is no protected form of ours.
std::optional<std::string> base64_decode(std::string_view text)
{
    if (text.size() % 4 != 0)
        return std::nullopt;
    std::string out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        bool const last = i + 4 == text.size();
        int const pad = last ? (text[i + 3] == '=') + (text[i + 2] == '=' && text[i + 3] == '=') : 0;
        std::uint32_t v = 0;
        for (int j = 0; j < 4 - pad; ++j) {
            int const d = base64_value(text[i + j]);
            if (d < 0)
                return std::nullopt;
            v = v << 6 | std::uint32_t(d);
        }
        v <<= 6 * pad;
        out.push_back(char(v >> 16));
        if (pad < 2)
            out.push_back(char((v >> 8) & 0xFF));
        if (pad < 1)
            out.push_back(char(v & 0xFF));
    }
    return out;
}

struct CipherContext {
    CipherContext()
        : ctx(EVP_CIPHER_CTX_new())
    {
        if (!ctx)
            fatal("out of memory for a cipher context");
    }
    ~CipherContext() { EVP_CIPHER_CTX_free(ctx); }
    CipherContext(CipherContext const&) = delete;
    CipherContext& operator=(CipherContext const&) = delete;
    EVP_CIPHER_CTX* ctx;
};

unsigned char const* bytes_of(std::string_view text) { return reinterpret_cast<unsigned char const*>(text.data()); }

std::string seal(Key const& key, std::string_view plain)
{
    std::string out(NONCE_BYTES + plain.size() + TAG_BYTES, '\0');
    auto* nonce = reinterpret_cast<unsigned char*>(out.data());
    if (RAND_bytes(nonce, NONCE_BYTES) != 1)
        fatal("the random source failed");
    CipherContext c;
    int len = 0;
    bool ok = EVP_EncryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, key.data(), nonce) == 1
        && EVP_EncryptUpdate(c.ctx, nullptr, &len, bytes_of(AAD), int(AAD.size())) == 1
        && EVP_EncryptUpdate(c.ctx, nonce + NONCE_BYTES, &len, bytes_of(plain), int(plain.size())) == 1
        && EVP_EncryptFinal_ex(c.ctx, nonce + NONCE_BYTES + len, &len) == 1
        && EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_GET_TAG, TAG_BYTES, nonce + NONCE_BYTES + plain.size()) == 1;
    if (!ok)
        fatal("AES-256-GCM encryption failed");
    return std::string(PREFIX) + base64_encode(out);
}

std::optional<std::string> open_sealed(Key const& key, std::string_view sealed)
{
    auto const* nonce = bytes_of(sealed);
    auto const body = sealed.substr(NONCE_BYTES, sealed.size() - NONCE_BYTES - TAG_BYTES);
    std::string tag(sealed.substr(sealed.size() - TAG_BYTES));
    std::string plain(body.size(), '\0');
    CipherContext c;
    int len = 0;
    auto* out = reinterpret_cast<unsigned char*>(plain.data());
    bool const ok = EVP_DecryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, key.data(), nonce) == 1
        && EVP_DecryptUpdate(c.ctx, nullptr, &len, bytes_of(AAD), int(AAD.size())) == 1
        && EVP_DecryptUpdate(c.ctx, out, &len, bytes_of(body), int(body.size())) == 1
        && EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_TAG, TAG_BYTES, tag.data()) == 1
        && EVP_DecryptFinal_ex(c.ctx, out + len, &len) == 1;
    if (!ok)
        return std::nullopt;
    return plain;
}

// One asynchronous libsecret step, run to its end on a private main context.
struct Step {
    bool done = false;
    GAsyncResult* result = nullptr;

    static void finish(GObject*, GAsyncResult* result, gpointer self)
    {
        auto* step = static_cast<Step*>(self);
        step->result = G_ASYNC_RESULT(g_object_ref(result));
        step->done = true;
    }

    ~Step()
    {
        if (result)
            g_object_unref(result);
    }

    void wait(GMainContext* context)
    {
        while (!done)
            g_main_context_iteration(context, TRUE);
    }
};

struct ErrorHolder {
    GError* error = nullptr;
    ~ErrorHolder()
    {
        if (error)
            g_error_free(error);
    }
};

enum class KeyState {
    not_asked,
    ready,
    unavailable,
};

// Asks the Secret Service for the key, makes one when it answers that none exists, and
// gives up at the deadline. Runs on the calling thread with a private main context, so it
// works the same on the event-loop thread and on any other.
std::optional<Key> fetch_or_create_key(std::chrono::milliseconds timeout)
{
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    GCancellable* cancellable = g_cancellable_new();
    GSource* deadline = g_timeout_source_new(guint(timeout.count()));
    g_source_set_callback(
        deadline, [](gpointer c) -> gboolean {
            g_cancellable_cancel(G_CANCELLABLE(c));
            return G_SOURCE_REMOVE;
        },
        cancellable, nullptr);
    g_source_attach(deadline, context);

    std::optional<Key> key;
    [&] {
        Step lookup;
        secret_password_lookup(&KEY_SCHEMA, cancellable, Step::finish, &lookup, "purpose", PURPOSE, nullptr);
        lookup.wait(context);
        ErrorHolder lookup_error;
        gchar* found = secret_password_lookup_finish(lookup.result, &lookup_error.error);
        if (lookup_error.error)
            return;
        if (found) {
            auto const decoded = base64_decode(found);
            secret_password_free(found);
            // A key of another shape is not ours to replace: the tokens under it would be lost.
            if (decoded && decoded->size() == KEY_BYTES) {
                key.emplace();
                std::copy(decoded->begin(), decoded->end(), key->begin());
            }
            return;
        }

        // No readable key. Make one only when no item exists at all: a locked one whose
        // unlock was refused must not be replaced.
        Step search;
        secret_password_search(&KEY_SCHEMA, SECRET_SEARCH_ALL, cancellable, Step::finish, &search, "purpose", PURPOSE, nullptr);
        search.wait(context);
        ErrorHolder search_error;
        GList* items = secret_password_search_finish(search.result, &search_error.error);
        if (search_error.error)
            return;
        bool const exists = items != nullptr;
        g_list_free_full(items, g_object_unref);
        if (exists)
            return;

        Key fresh {};
        if (RAND_bytes(fresh.data(), KEY_BYTES) != 1)
            fatal("the random source failed");
        auto const text = base64_encode(std::string_view(reinterpret_cast<char const*>(fresh.data()), KEY_BYTES));
        Step store;
        secret_password_store(&KEY_SCHEMA, SECRET_COLLECTION_DEFAULT, KEY_LABEL, text.c_str(), cancellable, Step::finish, &store,
            "purpose", PURPOSE, nullptr);
        store.wait(context);
        ErrorHolder store_error;
        if (secret_password_store_finish(store.result, &store_error.error))
            key = fresh;
    }();

    g_source_destroy(deadline);
    g_source_unref(deadline);
    g_object_unref(cancellable);
    // Let libsecret's own clean-ups that were queued here run before the context goes.
    while (g_main_context_iteration(context, FALSE)) { }
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
    return key;
}

class LibsecretProtection final : public TokenProtection {
public:
    explicit LibsecretProtection(std::chrono::milliseconds timeout)
        : m_timeout(timeout)
    {
    }

    virtual std::optional<std::string> protect(std::string_view token) override
    {
        auto const key = this->key();
        if (!key)
            return std::nullopt;
        return seal(*key, token);
    }

    virtual bool is_protected(std::string_view stored) const override { return stored.starts_with(PREFIX); }

    virtual std::optional<std::string> unprotect(std::string_view stored) override
    {
        if (!is_protected(stored))
            return std::nullopt;
        auto const sealed = base64_decode(stored.substr(PREFIX.size()));
        if (!sealed || sealed->size() < NONCE_BYTES + TAG_BYTES)
            return std::nullopt;
        auto const key = this->key();
        if (!key)
            return std::nullopt;
        return open_sealed(*key, *sealed);
    }

private:
    std::optional<Key> key()
    {
        std::lock_guard lock(m_mutex);
        if (m_state == KeyState::not_asked) {
            auto fetched = fetch_or_create_key(m_timeout);
            m_state = fetched ? KeyState::ready : KeyState::unavailable;
            if (fetched)
                m_key = *fetched;
        }
        if (m_state != KeyState::ready)
            return std::nullopt;
        return m_key;
    }

    std::chrono::milliseconds const m_timeout;
    std::mutex m_mutex;
    KeyState m_state = KeyState::not_asked;
    Key m_key {};
};

}

std::unique_ptr<TokenProtection> make_libsecret_protection(std::chrono::milliseconds timeout)
{
    return std::make_unique<LibsecretProtection>(timeout);
}
