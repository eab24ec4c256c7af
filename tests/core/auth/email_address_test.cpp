/*
 * Checks which strings count as email addresses and how typed ones are cleaned up. A table of
 * address and verdict pairs feeds one parameterised test, while separate tests cover trimming,
 * lower-casing and the length limits, whose inputs are easier to build than to spell out.
 */
#include "core/auth/email_address.h"

#include <gtest/gtest.h>

namespace tc {
namespace {

struct AddressCase {
    const char* address;
    bool valid;
};

class EmailAddressValidityTest : public ::testing::TestWithParam<AddressCase> {};

TEST_P(EmailAddressValidityTest, AcceptsOnlyEmailAddresses) {
    const QString address = QString::fromUtf8(GetParam().address);
    // The address is streamed into the failure text because the generated test names carry only an
    // index.
    EXPECT_EQ(EmailAddress::isValid(address), GetParam().valid) << GetParam().address;
}

// The pairs mark where the rules differ between the two sides of the @. An underscore is accepted
// before it but not in the domain, and a domain needs at least one dot, so "ann@example" fails.
// Non-ASCII letters pass on both sides. Dots may not be doubled, lead the local part or end the
// domain.
INSTANTIATE_TEST_SUITE_P(Addresses,
                         EmailAddressValidityTest,
                         ::testing::Values(AddressCase{"ann@example.com", true},
                                           AddressCase{"a.b+tag@mail.example.co.uk", true},
                                           AddressCase{"o'neil_x-1@ex-ample.org", true},
                                           AddressCase{"ünï@exämple.de", true},
                                           AddressCase{"", false},
                                           AddressCase{"ann", false},
                                           AddressCase{"ann@", false},
                                           AddressCase{"@example.com", false},
                                           AddressCase{"ann@example", false},
                                           AddressCase{"ann@@example.com", false},
                                           AddressCase{"ann@b@example.com", false},
                                           AddressCase{"ann smith@example.com", false},
                                           AddressCase{"ann@exa mple.com", false},
                                           AddressCase{"ann..b@example.com", false},
                                           AddressCase{".ann@example.com", false},
                                           AddressCase{"ann@-example.com", false},
                                           AddressCase{"ann@example..com", false},
                                           AddressCase{"ann@example.com.", false},
                                           AddressCase{"ann@exam_ple.com", false},
                                           AddressCase{"<ann@example.com>", false}));

TEST(EmailAddressTest, NormalisedFormIgnoresSpacesAndCase) {
    // Both forms drop the surrounding white space, tabs and line ends included, but only the
    // normalised one changes the case.
    EXPECT_EQ(EmailAddress::normalised(QStringLiteral("  Ann@Example.COM\t")),
              QStringLiteral("ann@example.com"));
    EXPECT_EQ(EmailAddress::trimmed(QStringLiteral("  Ann@Example.COM\n")),
              QStringLiteral("Ann@Example.COM"));
}

TEST(EmailAddressTest, RejectsOverlongAddresses) {
    // 64 characters is the longest local part accepted. The second check puts one more 'a' before
    // the @, making 65.
    const QString local(64, QLatin1Char('a'));
    EXPECT_TRUE(EmailAddress::isValid(local + QStringLiteral("@example.com")));
    EXPECT_FALSE(EmailAddress::isValid(local + QStringLiteral("a@example.com")));
    const QString label(63, QLatin1Char('b'));
    // Four labels of 63, three dots and ".com" make 4 * 63 + 3 + 4 = 259 characters. Each label is
    // within its own limit of 63, so only the overall length can be the reason for the refusal.
    const QString longDomain = label + QLatin1Char('.') + label + QLatin1Char('.') + label +
                               QLatin1Char('.') + label + QStringLiteral(".com");
    EXPECT_FALSE(EmailAddress::isValid(QStringLiteral("a@") + longDomain));
}

} // namespace
} // namespace tc
