// A script's policy source computed here, apart from the generator: 'sha256-' + base64.
#pragma once

#include <openssl/evp.h>

#include <string>

inline std::string script_hash_of(std::string const& text)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr);
    std::string out(4 * ((length + 2) / 3) + 1, '\0');
    EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), digest, static_cast<int>(length));
    out.resize(out.find('\0'));
    return "'sha256-" + out + "'";
}
