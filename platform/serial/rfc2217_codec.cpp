/*
 * Decodes what a device server sends, one byte at a time, into line data, option replies to send
 * back and COM-PORT answers, and builds the escaped bytes that go the other way. The parse state,
 * the option states and a half-read subnegotiation all live in the codec, so a command split
 * across two reads is finished by the next Feed. Start marks our COM-PORT offer as asked, so the
 * server's DO or DONT is taken as its answer rather than as a new offer.
 */
#include "platform/serial/rfc2217_codec.h"

namespace kelm9d::rfc2217 {

// Used for both sides of an option; any other option is declined.
bool Accepted(std::uint8_t option) {
    return option == kBinary || option == kSuppressGoAhead || option == kComPortOption;
}

// Example: data A, IAC goes out as A, IAC, IAC, which the server reads back as A, IAC.
void AppendEscaped(std::span<const std::uint8_t> data, std::vector<std::uint8_t>& out) {
    for (const std::uint8_t byte : data) {
        out.push_back(byte);
        if (byte == kIac) {
            out.push_back(kIac);
        }
    }
}

void AppendComPortCommand(std::uint8_t command, std::span<const std::uint8_t> value,
                          std::vector<std::uint8_t>& out) {
    // Only the value is escaped; the command byte is one of the small constants and never equals
    // IAC.
    out.insert(out.end(), {kIac, kSb, kComPortOption, command});
    AppendEscaped(value, out);
    out.insert(out.end(), {kIac, kSe});
}

std::vector<std::uint8_t> TelnetCodec::Start() {
    // Without kAsked, the server's DO would be taken as a fresh offer and answered with another
    // WILL.
    ours_[kComPortOption] = OptionState::kAsked;
    return {kIac, kWill, kComPortOption};
}

void TelnetCodec::Feed(std::span<const std::uint8_t> bytes, Decoded& out) {
    for (const std::uint8_t byte : bytes) {
        // `parse_` survives between calls, so an IAC at the end of one read pairs with the verb at
        // the start of the next.
        switch (parse_) {
            case Parse::kData:
                if (byte == kIac) {
                    parse_ = Parse::kCommand;
                } else {
                    out.data.push_back(byte);
                }
                break;
            case Parse::kCommand:
                if (byte == kIac) {
                    // IAC IAC is one data byte of value IAC.
                    out.data.push_back(kIac);
                    parse_ = Parse::kData;
                } else if (byte >= kWill && byte <= kDont) {
                    verb_ = byte;
                    parse_ = Parse::kOption;
                } else if (byte == kSb) {
                    sub_.clear();
                    subOverflow_ = false;
                    parse_ = Parse::kSub;
                } else {
                    // NOP, GA, AYT and the like carry nothing for a serial line.
                    parse_ = Parse::kData;
                }
                break;
            case Parse::kOption:
                Command(verb_, byte, out);
                parse_ = Parse::kData;
                break;
            case Parse::kSub:
                if (byte == kIac) {
                    parse_ = Parse::kSubCommand;
                } else if (sub_.size() < kSubnegotiationLimit) {
                    sub_.push_back(byte);
                } else {
                    subOverflow_ = true;
                }
                break;
            case Parse::kSubCommand:
                if (byte == kIac) {
                    if (sub_.size() < kSubnegotiationLimit) {
                        sub_.push_back(kIac);
                    } else {
                        subOverflow_ = true;
                    }
                    parse_ = Parse::kSub;
                } else if (byte == kSe) {
                    EndSubnegotiation(out);
                    parse_ = Parse::kData;
                } else if (byte >= kWill && byte <= kDont) {
                    // A subnegotiation that never ended: drop it and take the
                    // command that interrupted it.
                    verb_ = byte;
                    parse_ = Parse::kOption;
                } else {
                    // IAC followed by any other byte abandons the subnegotiation, and that byte is
                    // dropped.
                    parse_ = Parse::kData;
                }
                break;
        }
    }
}

void TelnetCodec::Command(std::uint8_t verb, std::uint8_t option, Decoded& out) {
    // The states of RFC 1143 without its queue: we only ever ask for an
    // option of ours (COM-PORT) and never withdraw one, so answering only
    // what changes a state can never loop.
    auto send = [&out, option](std::uint8_t answer) {
        out.reply.insert(out.reply.end(), {kIac, answer, option});
    };
    // WILL and WONT speak of the server's side of the option; DO and DONT speak of ours.
    const bool theirSide = verb == kWill || verb == kWont;
    OptionState& state = theirSide ? theirs_[option] : ours_[option];
    const bool offer = verb == kWill || verb == kDo;
    if (offer) {
        // Repeating an agreed offer gets no reply, which keeps two sides from echoing each other
        // forever.
        if (state == OptionState::kYes) {
            return;
        }
        if (state == OptionState::kAsked) {
            state = OptionState::kYes;  // the answer to our own WILL
            return;
        }
        // Example: an unasked IAC WILL BINARY sets theirs_ to kYes and queues IAC DO BINARY.
        if (Accepted(option)) {
            state = OptionState::kYes;
            send(theirSide ? kDo : kWill);
        } else {
            send(theirSide ? kDont : kWont);
        }
        return;
    }
    // A WONT or DONT answering our own offer is a refusal and gets no reply.
    if (state == OptionState::kAsked) {
        state = OptionState::kNo;  // refused
        if (option == kComPortOption && !theirSide) {
            comPortRefused_ = true;
        }
        return;
    }
    // Only an agreed option's withdrawal is acknowledged; one already kNo gets nothing.
    if (state == OptionState::kYes) {
        state = OptionState::kNo;
        send(theirSide ? kDont : kWont);
    }
}

void TelnetCodec::EndSubnegotiation(Decoded& out) {
    // Needs at least the option byte and the command byte; overflowed or foreign subnegotiations
    // are dropped.
    if (subOverflow_ || sub_.size() < 2 || sub_[0] != kComPortOption) {
        return;
    }
    const std::uint8_t command = sub_[1];
    if (command < kServerOffset) {
        // A request meant for a server: nothing we answer. The signature
        // (0) a server may ask of its client; any other is an echo.
        sentRequests_ = sentRequests_ || command != 0;
        return;
    }
    // Example: the server's 101 becomes kSetBaudRate, 1, so it matches the request it answers.
    const std::uint8_t own = static_cast<std::uint8_t>(command - kServerOffset);
    if (own == kNotifyLineState || own == kNotifyModemState) {
        ++out.notifications;
        return;
    }
    // The value is everything after those two bytes, with IAC already undoubled by Feed.
    out.answers.push_back({own, std::vector<std::uint8_t>(sub_.begin() + 2, sub_.end())});
}

}  // namespace kelm9d::rfc2217
