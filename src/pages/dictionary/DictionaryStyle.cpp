#include "pages/dictionary/DictionaryStyle.h"

#include "ui/PageStyle.h"
#include "ui/PaintKit.h"
#include "ui/Theme.h"

#include <QLineEdit>
#include <QMessageBox>

namespace DictionaryStyle {

QString cssColour(const QColor &colour)
{
    return QStringLiteral("rgba(%1,%2,%3,%4)")
        .arg(colour.red())
        .arg(colour.green())
        .arg(colour.blue())
        .arg(QString::number(colour.alphaF(), 'f', 3));
}

QColor outlineColour()
{
    return PaintKit::withOpacity(Theme::Colors::secondaryLabel(), 0.15);
}

void styleField(QLineEdit *field, int height, bool dimmed)
{
    const QColor background = PaintKit::withOpacity(Theme::Colors::controlBackground(), dimmed ? 0.5 : 1.0);
    const QColor text = dimmed ? PaintKit::withOpacity(Theme::Colors::secondaryLabel(), 0.5) : Theme::Colors::primaryLabel();
    field->setFont(Theme::Typography::body());
    field->setFrame(false);
    field->setStyleSheet(QStringLiteral("QLineEdit { background: %1; color: %2; border: 1px solid %3; "
                                        "border-radius: %4px; padding: 0 %5px; }")
                             .arg(cssColour(background), cssColour(text), cssColour(outlineColour()))
                             .arg(Theme::Layout::cornerRadiusSmall)
                             .arg(Theme::Spacing::sm - 1));
    if (height > 0)
        field->setFixedHeight(height);
}

QString boxStyleSheet(const QString &objectName, double radius)
{
    return QStringLiteral("#%1 { background: %2; border: 1px solid %3; border-radius: %4px; }")
        .arg(objectName, cssColour(Theme::Colors::controlBackground()), cssColour(outlineColour()))
        .arg(radius);
}

void setPlainInformativeText(QMessageBox *box, const QString &text)
{
    PageStyle::setPlainInformativeText(box, text);
}

} // namespace DictionaryStyle
