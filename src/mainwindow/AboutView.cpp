/*
 * Builds the About window's content: the icon when there is one, the name, the version line and
 * the tag line, stacked and centred in a fixed frame. Content carries the version data, so tests
 * can pass their own values. Content::ofThisBuild fills it from the build's compile-time macros
 * and the app icon. versionLine formats the version with its fallbacks.
 */
#include "mainwindow/AboutView.h"

#include "ui/AppIcon.h"
#include "ui/PageStyle.h"
#include "ui/Theme.h"

#include <QGuiApplication>
#include <QLabel>
#include <QVBoxLayout>

AboutView::Content AboutView::Content::ofThisBuild(double devicePixelRatio)
{
    // The version and build number come from macros defined at compile time. The icon is rendered
    // at the given pixel ratio, so it stays sharp on high-density screens.
    return { QStringLiteral(ZEMBRA_VERSION), QStringLiteral(ZEMBRA_BUILD_NUMBER),
        AppIcon::pixmap(iconSize, devicePixelRatio) };
}

QString AboutView::versionLine(const QString &shortVersion, const QString &build)
{
    // Each fallback applies on its own: ("", "42") gives "Version 1.0 (42)", and ("2.3", "") gives
    // "Version 2.3 (1)".
    const QString version = shortVersion.isEmpty() ? QStringLiteral("1.0") : shortVersion;
    const QString number = build.isEmpty() ? QStringLiteral("1") : build;
    return QStringLiteral("Version ") + version + QStringLiteral(" (") + number + QLatin1Char(')');
}

AboutView::AboutView(QWidget *parent)
    : AboutView(Content::ofThisBuild(qGuiApp ? qGuiApp->devicePixelRatio() : 1.0), parent)
{
}

AboutView::AboutView(const Content &content, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("aboutView"));
    setFixedSize(frameWidth, frameHeight);

    auto *stack = new QVBoxLayout(this);
    const int padding = static_cast<int>(Theme::Spacing::xxl);
    stack->setContentsMargins(padding, padding, padding, padding);
    stack->setSpacing(static_cast<int>(Theme::Spacing::lg));
    // The stack sits in the middle of the frame.
    stack->addStretch(1);

    // With a null icon, no label is added, so the stretches centre only the three texts.
    if (!content.icon.isNull()) {
        auto *icon = new QLabel(this);
        icon->setObjectName(QStringLiteral("appIcon"));
        icon->setPixmap(content.icon);
        // Scaled contents fit a pixmap rendered at a higher pixel ratio into the 96 × 96 label.
        icon->setScaledContents(true);
        icon->setFixedSize(iconSize, iconSize);
        stack->addWidget(icon, 0, Qt::AlignHCenter);
    }

    // Each text gets its object name, centred alignment and the shared page styling in one place;
    // `secondary` selects the dimmer text colour.
    const auto addText = [&](const char *name, const QString &text, const QFont &font, bool secondary) {
        QLabel *label = PageStyle::label(text, font, secondary, this);
        label->setObjectName(QString::fromLatin1(name));
        label->setAlignment(Qt::AlignHCenter);
        stack->addWidget(label, 0, Qt::AlignHCenter);
    };
    addText("nameLabel", QStringLiteral("Zembra"), Theme::Typography::systemFont(24, QFont::DemiBold), false);
    addText("versionLabel", versionLine(content.shortVersion, content.build), Theme::Typography::systemFont(12), true);
    addText("taglineLabel", QStringLiteral("AI-powered dictation for Linux"), Theme::Typography::systemFont(13), true);
    // The extra 8 pixels below the tag line sit above the bottom stretch, so the stack rests
    // slightly above the exact centre.
    stack->addSpacing(8);
    stack->addStretch(1);
}
