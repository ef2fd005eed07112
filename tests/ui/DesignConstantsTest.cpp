/*
 * Checks the UI design constants and registries against fixed expectations: Theme spacings, radii,
 * sizes and colour relations; that each notification name constant equals its own identifier's
 * spelling; that each symbol the views use is in the Icons registry and draws as a red shape at 32
 * pixels; and that the icon of every TranscriptionError variant listed is registered. The tests
 * only read, share no state and can run in any order.
 */
#include "ui/Icons.h"
#include "core/NotificationNames.h"
#include "ui/Theme.h"
#include "pipeline/NetworkError.h"
#include "pipeline/TranscriptionError.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

TEST(Theme, SpacingsRadiiAndSizes)
{
    EXPECT_EQ(Theme::Spacing::xs, 4);
    EXPECT_EQ(Theme::Spacing::sm, 8);
    EXPECT_EQ(Theme::Spacing::md, 12);
    EXPECT_EQ(Theme::Spacing::lg, 16);
    EXPECT_EQ(Theme::Spacing::xl, 24);
    EXPECT_EQ(Theme::Spacing::xxl, 32);
    EXPECT_EQ(Theme::Layout::cornerRadiusSmall, 8);
    EXPECT_EQ(Theme::Layout::cornerRadiusMedium, 12);
    EXPECT_EQ(Theme::Layout::cornerRadiusLarge, 16);
    EXPECT_EQ(Theme::Layout::cornerRadiusXLarge, 20);
    EXPECT_EQ(Theme::Layout::iconSize, 22);
    EXPECT_EQ(Theme::ComponentSize::buttonSize, 32);
    EXPECT_EQ(Theme::ComponentSize::medium, 32);
    // The values are equal but the addresses differ, so buttonSize cannot be a reference or alias
    // to medium; changing one must not silently change the other.
    EXPECT_NE(&Theme::ComponentSize::buttonSize, &Theme::ComponentSize::medium) << "two separate constants";
    EXPECT_EQ(Theme::ComponentSize::small, 28);
    EXPECT_EQ(Theme::ComponentSize::large, 80);
    EXPECT_EQ(Theme::Colors::shadeStrong().alpha(), 10);
    EXPECT_EQ(Theme::Colors::shadeLight().alpha(), 5);
    EXPECT_EQ(Theme::Typography::headline(), Theme::Typography::headline()) << "built once, equal on every read";
    // The secondary label is the primary label at half opacity: the same RGB (checked on the next
    // line) and an alpha within 0.01 of half, so a primary alpha of 1.0 needs a secondary alpha
    // between 0.49 and 0.51.
    EXPECT_NEAR(Theme::Colors::secondaryLabel().alphaF(), Theme::Colors::primaryLabel().alphaF() * 0.5f, 0.01);
    EXPECT_EQ(Theme::Colors::secondaryLabel().rgb(), Theme::Colors::primaryLabel().rgb());
}

TEST(NotificationNames, EachValueIsItsOwnName)
{
    // Each constant is paired with the literal it must equal, so a mistyped or renamed value fails
    // with the expected spelling in the message.
    const std::pair<QString, const char *> names[] = {
        { NotificationName::cancelRecording, "cancelRecording" },
        { NotificationName::finishRecording, "finishRecording" },
        { NotificationName::showOnboarding, "showOnboarding" },
        { NotificationName::testPermissionBanner, "testPermissionBanner" },
        { NotificationName::simulateFailedTranscription, "simulateFailedTranscription" },
        { NotificationName::testDictionaryWarning, "testDictionaryWarning" },
        { NotificationName::testDictionaryCritical, "testDictionaryCritical" },
        { NotificationName::navigateToHistory, "navigateToHistory" },
        { NotificationName::navigateToDictionary, "navigateToDictionary" },
        { NotificationName::navigateToHotkeys, "navigateToHotkeys" },
        { NotificationName::navigateToSettings, "navigateToSettings" },
    };
    for (const auto &[value, literal] : names)
        EXPECT_EQ(value, QString::fromLatin1(literal));
}

TEST(Icons, EverySymbolTheViewsUseIsDrawnInTheAskedColour)
{
    // Only the symbols in this list are checked; a symbol used elsewhere but absent here is not
    // covered by this test.
    for (const char *name : { "mic.fill", "checkmark.circle.fill", "xmark.circle.fill", "exclamationmark.circle.fill",
             "exclamationmark.triangle.fill", "exclamationmark.triangle", "wifi.slash", "clock.badge.exclamationmark",
             "server.rack", "doc.badge.exclamationmark", "key.slash", "network.badge.shield.half.filled",
             "bolt.fill" }) {
        SCOPED_TRACE(name);
        const QString symbol = QString::fromLatin1(name);
        ASSERT_TRUE(Icons::has(symbol));
        EXPECT_TRUE(Icons::names().contains(symbol));
        // Pure red is asked for, so any painted pixel whose green or blue is above 20 shows the
        // colour was not applied.
        const QImage image = Icons::pixmap(symbol, 32, QColor(255, 0, 0)).toImage();
        ASSERT_EQ(image.size(), QSize(32, 32));
        int painted = 0, offColour = 0;
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x) {
                const QColor pixel = QColor::fromRgba(image.pixel(x, y));
                // Only nearly opaque pixels (alpha above 200) are counted, so partly transparent
                // anti-aliased edges count neither as painted nor as off colour.
                if (pixel.alpha() > 200) {
                    ++painted;
                    if (pixel.green() > 20 || pixel.blue() > 20)
                        ++offColour;
                }
            }
        // With the next check, the painted count must lie strictly between 80 and 924 of the 1024
        // pixels: something was drawn, but not a full square.
        EXPECT_GT(painted, 80);
        EXPECT_LT(painted, 32 * 32 - 100) << "the symbol is a shape, not a filled square";
        EXPECT_EQ(offColour, 0);
    }
    // Unknown names are refused: has is false and pixmap is null, and a name carrying a relative
    // path is refused even though it ends in a registered symbol.
    EXPECT_FALSE(Icons::has(QStringLiteral("no.such.symbol")));
    EXPECT_TRUE(Icons::pixmap(QStringLiteral("no.such.symbol"), 16, Qt::red).isNull());
    EXPECT_FALSE(Icons::has(QStringLiteral("../icons/mic.fill")));
}

TEST(Icons, EveryErrorToastHasItsSymbol)
{
    // A toast names its icon; one missing from the registry would leave an empty gap on the card.
    const TranscriptionError errors[] = {
        TranscriptionError::fileNotFound(QStringLiteral("/tmp/a.m4a")),
        TranscriptionError::apiError(400, QStringLiteral("bad")),
        TranscriptionError::missingAPIKey(),
        TranscriptionError::invalidResponse(),
        TranscriptionError::unknownError(),
        TranscriptionError::networkError(NetworkError::serverError(503)),
        TranscriptionError::networkError(NetworkError::unknown(QStringLiteral("reset"))),
        TranscriptionError::networkError(NetworkError::offline()),
        TranscriptionError::networkError(NetworkError::timeout()),
        TranscriptionError::networkError(NetworkError::vpnIssue()),
    };
    // Every variant built above must yield a registered icon name; the name is printed on failure.
    for (const TranscriptionError &error : errors)
        EXPECT_TRUE(Icons::has(error.icon())) << error.icon().toStdString();
}
