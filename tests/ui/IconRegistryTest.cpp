/*
 * Checks that icon names are found in the sources, that each found name has a registered drawing,
 * and that each drawing renders as a visible one-colour shape, and it checks the app icon at its
 * listed sizes. The scanner first learns which parameters of which calls take an icon name, then
 * reads the string literals passed in those positions. The registry tests run that scan over the
 * whole source tree and compare the result against Icons::has and Icons::names.
 */
#include "ui/AppIcon.h"
#include "ui/IconNameScan.h"
#include "ui/Icons.h"

#include <QImage>
#include <QSvgRenderer>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// QSet has no order, so the names are copied out and sorted to give the equality checks and
// failure messages a fixed order.
QStringList sorted(const QSet<QString> &names)
{
    QStringList result(names.begin(), names.end());
    result.sort();
    return result;
}

// The scanner on small sources: each shape a caller may take to name an icon.
TEST(IconNameScanTest, FindsTheNamesInEveryShapeOfCallAndIgnoresOtherText)
{
    // Declarations are kept apart from the uses: parameters are learned from both, but only the
    // uses text supplies the literals that count as names.
    const QString declarations = QStringLiteral(R"(
        class ToastManager { void show(const QString &message, const QString &icon = defaultIcon(), double d = 2); };
        QPushButton *button(const QString &text, const QString &iconName, ControlSize size, QWidget *parent);
    )");
    // Each line is one case: the commented-out calls and the settings key must not count. The
    // quoted message with commas and parentheses must not break the argument split. Both ternary
    // branches, the lambda and static helpers, and returned literals must all count.
    const QString uses = QStringLiteral(R"(
        // ToastManager::shared().show(QStringLiteral("a"), QStringLiteral("in.a.comment"));
        /* Icons::paint(painter, QStringLiteral("in.a.block.comment"), rect, colour); */
        ToastManager::shared().show(QStringLiteral("It's \"quoted\", (with) commas"),
            QStringLiteral("toast.icon"), Theme::Colors::red(), 4.0);
        Icons::paint(painter, finish ? QStringLiteral("when.true") : QStringLiteral("when.false"), rect, c);
        label->setPixmap(Icons::pixmap(QStringLiteral("pixmap.icon"), 16, colour));
        const auto addButton = [&](const QString &text, const QString &icon, const QString &name) { };
        addButton(QStringLiteral("Copy"), QStringLiteral("lambda.icon"), QStringLiteral("copyButton"));
        PageStyle::button(QStringLiteral("Save"), QStringLiteral("button.icon"), ControlSize::small, this);
        QString Failure::icon() const { switch (m_kind) { case a: return QStringLiteral("returned.icon"); }
            return QStringLiteral("fallback.icon"); }
        static QString defaultIcon() { return QStringLiteral("default.icon"); }
        const QString badgeIcon = enabled ? QStringLiteral("variable.icon") : QString();
        settings.setValue(QStringLiteral("defaults.json"), QStringLiteral("not.an.icon"));
    )");

    // The lambda addButton is declared inside uses, so parameters are gathered from both strings
    // together.
    const QList<IconNameScan::IconParameter> parameters = IconNameScan::iconParameters(declarations + uses);
    const QSet<QString> names = IconNameScan::iconNames(uses, parameters);
    EXPECT_EQ(sorted(names),
        QStringList({ QStringLiteral("button.icon"), QStringLiteral("default.icon"), QStringLiteral("fallback.icon"),
            QStringLiteral("lambda.icon"), QStringLiteral("pixmap.icon"), QStringLiteral("returned.icon"),
            QStringLiteral("toast.icon"), QStringLiteral("variable.icon"), QStringLiteral("when.false"),
            QStringLiteral("when.true") }));
}

// Every icon a view paints or a toast names is drawn: a name without an SVG
// would draw nothing. The names come from the sources themselves, so a new one
// fails here until its icon exists.
TEST(IconRegistryTest, EveryIconNameUsedInTheSourcesIsInTheRegistry)
{
    QStringList files;
    const QSet<QString> used = IconNameScan::iconNamesUnder(QStringLiteral(ZEMBRA_SOURCE_DIR), &files);
    // Fewer than a hundred files means the source directory macro pointed at the wrong place, and
    // an empty scan would otherwise pass the missing-icon check with nothing to check.
    ASSERT_GT(files.size(), 100) << "the source tree was not found at " ZEMBRA_SOURCE_DIR;

    // The scan reaches each kind of use: a toast, a page's local helper, a
    // function returning a name, a ternary in a paint call.
    for (const char *known : { "mic.slash.fill", "doc.on.doc", "server.rack", "xmark.circle.fill",
             "exclamationmark.circle.fill", "waveform.and.magnifyingglass" })
        EXPECT_TRUE(used.contains(QString::fromLatin1(known))) << known;

    QStringList missing;
    for (const QString &name : sorted(used)) {
        if (!Icons::has(name))
            missing.append(name);
    }
    EXPECT_TRUE(missing.isEmpty()) << "icons used but not drawn: " << missing.join(QStringLiteral(", ")).toStdString();
}

TEST(IconRegistryTest, EveryRegisteredIconIsAValidOneColourDrawing)
{
    const QStringList names = Icons::names();
    ASSERT_FALSE(names.isEmpty());
    for (const QString &name : names) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_TRUE(QSvgRenderer(QStringLiteral(":/icons/") + name + QStringLiteral(".svg")).isValid());
        // At size 24 and device pixel ratio 2.0 the image is 48 by 48 device pixels.
        const QImage image = Icons::pixmap(name, 24, Qt::red, 2.0).toImage();
        ASSERT_EQ(image.size(), QSize(48, 48));
        int drawn = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                if (pixel.alpha() == 0)
                    continue;
                ++drawn;
                // Faint edge pixels count as drawn but are not colour-checked, since antialiasing
                // blends them.
                if (pixel.alpha() < 64)
                    continue;
                // Tinted: whatever the drawing's colours, only the tint shows.
                EXPECT_GE(pixel.red(), 240);
                EXPECT_EQ(pixel.green(), 0);
                EXPECT_EQ(pixel.blue(), 0);
            }
        }
        // More than 48 * 48 / 20 = 115 pixels must be non-transparent, so a near-empty drawing
        // fails.
        EXPECT_GT(drawn, 48 * 48 / 20) << "hardly anything is drawn";
    }
}

TEST(AppIconTest, TheIconHasEveryTraySizeAndTheDrawingRendersAtAnySize)
{
    const QIcon icon = AppIcon::icon();
    ASSERT_FALSE(icon.isNull());
    QList<int> available;
    for (const QSize &size : icon.availableSizes())
        available.append(size.width());
    std::sort(available.begin(), available.end());
    // Sizes are collected by width and sorted, so AppIcon::sizes() must be ascending and the icon
    // must carry no extra size.
    EXPECT_EQ(available, AppIcon::sizes());
    for (int size : AppIcon::sizes()) {
        SCOPED_TRACE(size);
        const QImage image = icon.pixmap(size).toImage();
        ASSERT_EQ(image.size(), QSize(size, size));
        // An opaque tile in the middle, transparent corners (a rounded square).
        EXPECT_EQ(image.pixelColor(size / 2, size - 2 - size / 8).alpha(), 255);
        EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0);
    }

    // A 96-point pixmap at ratio 2.0 has 192 device pixels but reports 96 device-independent ones.
    const QPixmap large = AppIcon::pixmap(96, 2.0);
    EXPECT_EQ(large.size(), QSize(192, 192));
    EXPECT_EQ(large.deviceIndependentSize(), QSizeF(96, 96));
    EXPECT_TRUE(AppIcon::pixmap(0).isNull());
    EXPECT_EQ(AppIcon::themeName(), QStringLiteral("dev.elbrusk.zembra"));
}

} // namespace
