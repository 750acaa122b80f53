// The device server codec against a model of its own: bytes from a server,
// cut into reads at random places, must decode exactly as the model decodes
// them whole: the same line bytes, the same option answers, the same COM-PORT
// answers and the same option states. The model keeps the option states in a
// transition table, so that the two can disagree. The codec must never take
// up an option it does not accept, and data it escapes must come back as it
// was.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "platform/serial/rfc2217_codec.h"

namespace {

using namespace kelm9d::rfc2217;
using Bytes = std::vector<std::uint8_t>;

void Check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

enum class Reply { kNone, kPositive, kNegative };

struct Transition {
    OptionState next;
    Reply reply;
};

// [state][offer?]; `accepted` only matters for an offer in state kNo.
Transition Next(OptionState state, bool offer, bool accepted) {
    switch (state) {
        case OptionState::kNo:
            if (!offer) {
                return {OptionState::kNo, Reply::kNone};
            }
            return accepted ? Transition{OptionState::kYes, Reply::kPositive}
                            : Transition{OptionState::kNo, Reply::kNegative};
        case OptionState::kAsked:
            return {offer ? OptionState::kYes : OptionState::kNo, Reply::kNone};
        case OptionState::kYes:
            return offer ? Transition{OptionState::kYes, Reply::kNone}
                         : Transition{OptionState::kNo, Reply::kNegative};
    }
    return {state, Reply::kNone};
}

struct Model {
    std::array<OptionState, 256> ours{};
    std::array<OptionState, 256> theirs{};
    bool refused = false;
    bool requests = false;
    Decoded out;

    Model() { ours[kComPortOption] = OptionState::kAsked; }

    void Command(std::uint8_t verb, std::uint8_t option) {
        const bool theirSide = verb == kWill || verb == kWont;
        const bool offer = verb == kWill || verb == kDo;
        OptionState& state = theirSide ? theirs[option] : ours[option];
        const Transition t = Next(state, offer, Accepted(option));
        if (option == kComPortOption && !theirSide && state == OptionState::kAsked && !offer) {
            refused = true;
        }
        state = t.next;
        if (t.reply != Reply::kNone) {
            const bool positive = t.reply == Reply::kPositive;
            const std::uint8_t answer =
                theirSide ? (positive ? kDo : kDont) : (positive ? kWill : kWont);
            out.reply.insert(out.reply.end(), {kIac, answer, option});
        }
    }

    void Subnegotiation(const Bytes& sub) {
        if (sub.size() > kSubnegotiationLimit || sub.size() < 2 || sub[0] != kComPortOption) {
            return;
        }
        const std::uint8_t command = sub[1];
        if (command < kServerOffset) {
            requests = requests || command != 0;
            return;
        }
        const auto own = static_cast<std::uint8_t>(command - kServerOffset);
        if (own == kNotifyLineState || own == kNotifyModemState) {
            ++out.notifications;
            return;
        }
        out.answers.push_back({own, Bytes(sub.begin() + 2, sub.end())});
    }

    // The whole stream at once, by index; an unfinished sequence at the end
    // yields nothing, as it would until its next read.
    void Decode(std::span<const std::uint8_t> in) {
        const std::size_t n = in.size();
        std::size_t i = 0;
        while (i < n) {
            if (in[i] != kIac) {
                out.data.push_back(in[i++]);
                continue;
            }
            if (i + 1 >= n) {
                return;
            }
            const std::uint8_t c = in[i + 1];
            if (c == kIac) {
                out.data.push_back(kIac);
                i += 2;
            } else if (c >= kWill && c <= kDont) {
                if (i + 2 >= n) {
                    return;
                }
                Command(c, in[i + 2]);
                i += 3;
            } else if (c == kSb) {
                Bytes sub;
                std::size_t j = i + 2;
                while (true) {
                    if (j >= n) {
                        return;
                    }
                    if (in[j] != kIac) {
                        sub.push_back(in[j++]);
                        continue;
                    }
                    if (j + 1 >= n) {
                        return;
                    }
                    const std::uint8_t d = in[j + 1];
                    if (d == kIac) {
                        sub.push_back(kIac);
                        j += 2;
                        continue;
                    }
                    if (d == kSe) {
                        Subnegotiation(sub);
                        i = j + 2;
                    } else if (d >= kWill && d <= kDont) {
                        i = j;  // dropped: the command that cut it short comes next
                    } else {
                        i = j + 2;
                    }
                    break;
                }
            } else {
                i += 2;
            }
        }
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) {
        return 0;
    }
    // The first byte picks where the reads end.
    std::uint32_t cut = data[0] * 2654435761U + 1;
    const std::span<const std::uint8_t> stream(data + 1, size - 1);

    TelnetCodec codec;
    Check(codec.Start() == (Bytes{kIac, kWill, kComPortOption}));
    Decoded got;
    for (std::size_t at = 0; at < stream.size();) {
        cut = cut * 1103515245U + 12345U;
        const std::size_t length = std::min<std::size_t>(1 + (cut >> 16) % 16, stream.size() - at);
        codec.Feed(stream.subspan(at, length), got);
        at += length;
    }

    Model model;
    model.Decode(stream);
    Check(got.data == model.out.data);
    Check(got.reply == model.out.reply);
    Check(got.answers == model.out.answers);
    Check(got.notifications == model.out.notifications);
    Check(codec.ComPortRefused() == model.refused);
    Check(codec.SentRequests() == model.requests);
    Check(codec.ComPortAgreed() == (model.ours[kComPortOption] == OptionState::kYes));
    for (int option = 0; option < 256; ++option) {
        const auto o = static_cast<std::uint8_t>(option);
        Check(codec.Ours(o) == model.ours[o]);
        Check(codec.Theirs(o) == model.theirs[o]);
        // Nothing is ever taken up that the client does not accept.
        Check(Accepted(o) ||
              (codec.Ours(o) != OptionState::kYes && codec.Theirs(o) != OptionState::kYes));
    }

    // What the client sends as data comes back whole through a fresh codec.
    Bytes escaped;
    AppendEscaped(stream, escaped);
    TelnetCodec echo;
    Decoded back;
    echo.Feed(escaped, back);
    Check(back.data == Bytes(stream.begin(), stream.end()));
    Check(back.reply.empty() && back.answers.empty());
    return 0;
}
