// SHA-256 against the FIPS 180-4 examples, whole and fed in uneven pieces
// (the buffering across blocks is where a fault would hide).
#include <gtest/gtest.h>

#include <string>

#include "platform/checksum/sha256.h"

namespace kelm9d {
namespace {

// One published example: the message to hash, the digest it must give as lowercase hex, and a name
// that is printed only when a check fails.
struct Vector {
    const char* name;
    std::string message;
    const char* digest;
};

// The messages are 0, 3, 56, 112 and 1,000,000 bytes long. The empty one hashes with no input at
// all. The last one is built when the program starts, so every test shares it.
const Vector kVectors[] = {
    {"empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    {"abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {"448 bits", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
     "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    {"896 bits",
     "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnop"
     "qrsmnopqrstnopqrstu",
     "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
    {"a million a", std::string(1000000, 'a'),
     "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
};

TEST(Sha256, GivesThePublishedDigests) {
    for (const Vector& v : kVectors) {
        EXPECT_EQ(Sha256Hex(v.message), v.digest) << v.name;
    }
}

TEST(Sha256, PiecesOfAnyLengthGiveTheSameDigest) {
    for (const Vector& v : kVectors) {
        // 55, 63, 64 and 65 sit on either side of the 64-byte block, so a piece can end just short
        // of a block, exactly on one, or just past one. With 1 and 3, a block is filled from many
        // calls. With 1000, one call spans several blocks.
        for (const std::size_t piece : {1U, 3U, 55U, 63U, 64U, 65U, 1000U}) {
            Sha256 sha;
            // substr clips the last piece to what is left: the 56-byte message in pieces of 55
            // goes in as 55 then 1. The empty message makes no call, so Finish alone must give its
            // digest.
            for (std::size_t at = 0; at < v.message.size(); at += piece) {
                sha.Update(std::string_view(v.message).substr(at, piece));
            }
            EXPECT_EQ(HexOf(sha.Finish()), v.digest) << v.name << " in pieces of " << piece;
        }
    }
}

}  // namespace
}  // namespace kelm9d
