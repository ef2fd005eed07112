#pragma once

#include <QPixmap>
#include <QString>
#include <QWidget>

// The About window's content: the application icon, "Zembra", the version line
// and the tag line, centred in a 280 × 300 frame.
class AboutView final : public QWidget
{
    Q_OBJECT
public:
    static constexpr int frameWidth = 280;
    static constexpr int frameHeight = 300;
    static constexpr int iconSize = 96;

    struct Content
    {
        QString shortVersion;
        QString build;
        // A null icon leaves the icon out; the name moves up.
        QPixmap icon;

        // This build's version (the CMake project version), build number and icon.
        static Content ofThisBuild(double devicePixelRatio);
    };

    // An empty version or build falls back to "1.0" or "1", each on its own.
    static QString versionLine(const QString &shortVersion, const QString &build);

    explicit AboutView(QWidget *parent = nullptr);
    AboutView(const Content &content, QWidget *parent);
};
