// Numbers cross the host boundary with a decimal point whatever locale the host process runs in: the
// descriptor document, display texts and text entry are the same under a decimal-comma locale.
#include <clocale>
#include <string>

#include "tests/host/HostTestSupport.h"

namespace {

// Takes the same readings from the plug-in under the C locale and under a decimal-comma locale,
// then compares them. The first host is opened before the switch and the second after it, so both
// starting up under the comma locale and meeting it later are covered. The locale belongs to the
// whole process, so it is set back before the comparisons.
constexpr const char* kCommaLocale = "de_DE.UTF-8";

struct Observed {
    std::string document;
    uint32_t enteredBits = 0;
    std::string enteredDisplay;
    std::string volumeDisplay;
    std::string rateDisplay;
};

Observed observe(vsthost::Host& host) {
    const int32_t eqlow = hosttest::indexOf("eqlow");
    const int32_t vibrate = hosttest::indexOf("vibrate");
    Observed o;
    o.document = host.descriptor();
    // Entered after the document is read, so the document is taken before this test changes a
    // value.
    EXPECT_TRUE(host.stringToParameter(eqlow, "0.7"));
    // Bits are kept because a display text is rounded and could hide a small difference.
    o.enteredBits = hosttest::bitsOf(host.getParameter(eqlow));
    o.enteredDisplay = host.parameterDisplay(eqlow);
    o.volumeDisplay = host.parameterDisplay(0);
    o.rateDisplay = host.parameterDisplay(vibrate);
    return o;
}

}  // namespace

TEST(Locale, DecimalCommaLocaleChangesNothing) {
    vsthost::Host before;
    ASSERT_TRUE(before.open(vsthost::Host::pluginPathFromEnvironment())) << before.error();
    const Observed c = observe(before);
    ASSERT_FALSE(c.document.empty());
    EXPECT_EQ(c.enteredDisplay, "0.7");
    EXPECT_EQ(c.volumeDisplay, "-3.0");
    EXPECT_EQ(c.rateDisplay, "5.5");

    // A failed setlocale leaves the current locale unchanged, so skipping here needs no restoring.
    if (std::setlocale(LC_ALL, kCommaLocale) == nullptr) {
        GTEST_SKIP() << "locale " << kCommaLocale << " is not available (generate it with "
                     << "`localedef -i de_DE -f UTF-8 de_DE.UTF-8`, or point LOCPATH at a folder holding it)";
    }
    ASSERT_STREQ(std::localeconv()->decimal_point, ",") << "the locale must use a decimal comma";

    vsthost::Host during;
    ASSERT_TRUE(during.open(vsthost::Host::pluginPathFromEnvironment())) << during.error();
    const Observed comma = observe(during);
    const std::string again = before.descriptor();
    std::setlocale(LC_ALL, "C");

    EXPECT_EQ(comma.document, c.document) << "the document is byte for byte the one of the C locale";
    EXPECT_EQ(again, c.document);
    // A parser that follows the locale would stop at the point and read "0.7" as 0.
    EXPECT_EQ(comma.enteredBits, c.enteredBits) << "\"0.7\" is read as 0.7";
    EXPECT_EQ(comma.enteredDisplay, "0.7");
    EXPECT_EQ(comma.volumeDisplay, "-3.0");
    EXPECT_EQ(comma.rateDisplay, "5.5");
}
