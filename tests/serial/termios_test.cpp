// The termios values behind the line settings, checked on plain structs: a
// pseudo-terminal forces 8 data bits and no parity, so it cannot show them.
#include <gtest/gtest.h>
#include <termios.h>

#include "platform/serial/termios_posix.h"

namespace kelm9d {
namespace {

// Sets nearly every input, output and local flag, plus a 7-bit, odd-parity, two-stop-bit format
// with RTS/CTS and HUPCL. Each test can then tell what its function clears from what it leaves
// alone. Each case takes a fresh copy, so the cases stay independent.
termios Cooked() {
    termios t{};
    t.c_iflag =
        IXON | IXOFF | IXANY | ICRNL | INPCK | ISTRIP | BRKINT | IGNCR | INLCR | PARMRK | IGNPAR;
    t.c_oflag = OPOST | ONLCR;
    t.c_lflag = ICANON | ECHO | ECHOE | ECHOK | ECHONL | ISIG | IEXTEN;
    t.c_cflag = CS7 | PARENB | PARODD | CSTOPB | CRTSCTS | HUPCL;
    return t;
}

TEST(LineTermios, RawKeepsOnlyWhatTheLineNeeds) {
    termios t = Cooked();
    // MakeRaw works on the struct in place and no descriptor is involved, so this runs without any
    // device.
    MakeRaw(t);
    EXPECT_EQ(t.c_iflag, 0u);
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
    EXPECT_EQ(t.c_lflag, 0u);
    EXPECT_EQ(t.c_cflag & CRTSCTS, 0u);
    EXPECT_NE(t.c_cflag & CREAD, 0u);
    EXPECT_NE(t.c_cflag & CLOCAL, 0u);
    // With VMIN 1 and VTIME 0, a read blocks until at least one byte has arrived and starts no
    // inter-byte timer.
    EXPECT_EQ(t.c_cc[VMIN], 1);
    EXPECT_EQ(t.c_cc[VTIME], 0);
    // The character format is the settings' business, not raw mode's.
    EXPECT_EQ(t.c_cflag & (CSIZE | PARENB | CSTOPB), static_cast<tcflag_t>(CS7 | PARENB | CSTOPB));
}

TEST(LineTermios, CharacterFormat) {
    struct Case {
        LineSettings settings;
        tcflag_t expected;  // within CSIZE, PARENB, PARODD, CMSPAR, CSTOPB
    };
    const Case cases[] = {
        {{9600, 'N', 8, 1}, CS8},
        {{9600, 'E', 7, 1}, CS7 | PARENB},
        {{9600, 'O', 8, 2}, CS8 | PARENB | PARODD | CSTOPB},
        {{9600, 'M', 6, 1}, CS6 | PARENB | PARODD | CMSPAR},
        {{9600, 'S', 5, 2}, CS5 | PARENB | CMSPAR | CSTOPB},
    };
    // Every bit the character format owns. Cooked sets PARODD, so the 'E' case passing shows that
    // the old parity sense is cleared, not only that PARENB is added.
    const tcflag_t format = CSIZE | PARENB | PARODD | CMSPAR | CSTOPB;
    for (const Case& c : cases) {
        termios t = Cooked();
        ASSERT_TRUE(SetCharacterFormat(c.settings, t)) << c.settings.parity;
        EXPECT_EQ(t.c_cflag & format, c.expected) << c.settings.parity << c.settings.dataBits;
        // Bits outside the format, such as CRTSCTS and HUPCL from Cooked, come through untouched.
        EXPECT_EQ(t.c_cflag & ~format, Cooked().c_cflag & ~format);
    }

    // Going by these failures, parity letters match only in upper case, data bits must lie in 5..8
    // and stop bits in 1..2.
    const LineSettings invalid[] = {{9600, 'X', 8, 1}, {9600, 'n', 8, 1}, {9600, 'N', 4, 1},
                                    {9600, 'N', 9, 1}, {9600, 'N', 8, 0}, {9600, 'N', 8, 3}};
    for (const LineSettings& settings : invalid) {
        termios t = Cooked();
        EXPECT_FALSE(SetCharacterFormat(settings, t));
        // A refused setting leaves c_cflag exactly as it was, so nothing is half applied.
        EXPECT_EQ(t.c_cflag, Cooked().c_cflag);
    }
}

TEST(LineTermios, Speeds) {
    EXPECT_EQ(SpeedFor(9600), B9600);
    EXPECT_EQ(SpeedFor(50), B50);
    EXPECT_EQ(SpeedFor(115200), B115200);
    EXPECT_EQ(SpeedFor(1000000), B1000000);
    // Rates are matched exactly: 9601 is not rounded to B9600, and 0 does not give B0.
    for (std::uint32_t rate : {0u, 1u, 9601u, 12345u, 4000001u}) {
        EXPECT_EQ(SpeedFor(rate), std::nullopt) << rate;
    }
}

// The read-back after tcsetattr: a device that dropped any part of the
// line settings is caught, whatever part that is.
TEST(LineTermios, ReadBackCatchesEveryDroppedPart) {
    termios wanted = Cooked();
    MakeRaw(wanted);
    LineSettings settings;  // 9600 8N1
    // A default LineSettings is 9600 8N1, so this yields CS8 with PARENB and CSTOPB cleared.
    ASSERT_TRUE(SetCharacterFormat(settings, wanted));
    ASSERT_EQ(cfsetispeed(&wanted, B9600), 0);
    ASSERT_EQ(cfsetospeed(&wanted, B9600), 0);
    // A struct must compare equal to itself, or every false below could mean nothing.
    EXPECT_TRUE(SameLineSettings(wanted, wanted));

    struct Case {
        const char* what;
        void (*spoil)(termios&);
    };
    const Case cases[] = {
        {"speed", [](termios& t) { cfsetospeed(&t, B115200); }},
        {"input speed", [](termios& t) { cfsetispeed(&t, B4800); }},
        {"data bits", [](termios& t) { t.c_cflag = (t.c_cflag & ~tcflag_t{CSIZE}) | CS7; }},
        {"parity", [](termios& t) { t.c_cflag |= PARENB; }},
        {"stop bits", [](termios& t) { t.c_cflag |= CSTOPB; }},
        {"RTS/CTS", [](termios& t) { t.c_cflag |= CRTSCTS; }},
        {"XON/XOFF", [](termios& t) { t.c_iflag |= IXON; }},
        {"IGNPAR", [](termios& t) { t.c_iflag |= IGNPAR; }},
        {"PARMRK", [](termios& t) { t.c_iflag |= PARMRK; }},
        {"INPCK", [](termios& t) { t.c_iflag |= INPCK; }},
        {"echo", [](termios& t) { t.c_lflag |= ECHO; }},
        {"output processing", [](termios& t) { t.c_oflag |= OPOST; }},
        {"modem lines", [](termios& t) { t.c_cflag &= ~tcflag_t{CLOCAL}; }},
    };
    for (const Case& c : cases) {
        termios got = wanted;
        c.spoil(got);
        EXPECT_FALSE(SameLineSettings(wanted, got)) << c.what;
    }
    // HUPCL differs here yet the two compare equal, so the comparison looks at chosen bits rather
    // than at the whole struct.
    termios harmless = wanted;
    harmless.c_cflag |= HUPCL;  // not part of the line settings
    EXPECT_TRUE(SameLineSettings(wanted, harmless));
}

TEST(LineTermios, RestoredSettingsAreTheFoundOnesWithoutEcho) {
    const termios found = Cooked();
    const termios restored = SettingsToRestore(found);
    // Cooked has ICANON, ECHO, ECHOE, ECHOK, ECHONL, ISIG and IEXTEN. All four echo flags go and
    // the other three stay, while the input, output and control words come back as found.
    EXPECT_EQ(restored.c_lflag, static_cast<tcflag_t>(ICANON | ISIG | IEXTEN));
    EXPECT_EQ(restored.c_iflag, found.c_iflag);
    EXPECT_EQ(restored.c_oflag, found.c_oflag);
    EXPECT_EQ(restored.c_cflag, found.c_cflag);
}

}  // namespace
}  // namespace kelm9d
