/*
 * Turns Theme colours into style sheet text and applies it. cssColour formats the colours that
 * fieldRules and boxStyleSheet build their sheets from. styleField sets the font, the frame and
 * the dimmed property that those rules select on. The message box helpers keep alert text plain
 * and widen the alert to fit its title.
 */
#include "pages/dictionary/DictionaryStyle.h"

#include "ui/PageStyle.h"
#include "ui/PaintKit.h"
#include "ui/Theme.h"

#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QStyle>

namespace DictionaryStyle {

QString cssColour(const QColor &colour)
{
    // Alpha is written as a fraction with three decimals: QColor(255,0,0,128) becomes
    // "rgba(255,0,0,0.502)".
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

QString fieldRules(const QString &scope)
{
    // Emits a normal rule and a dimmed rule for the same fields; the attribute selector makes the
    // dimmed rule more specific, so it wins where the property is true. For scope "#rows" the
    // selectors are "#rows QLineEdit" and "#rows QLineEdit[dimmed="true"]".
    const auto rule = [](const QString &selector, bool dimmed) {
        const QColor background = PaintKit::withOpacity(Theme::Colors::controlBackground(), dimmed ? 0.5 : 1.0);
        const QColor text
            = dimmed ? PaintKit::withOpacity(Theme::Colors::secondaryLabel(), 0.5) : Theme::Colors::primaryLabel();
        return QStringLiteral(
            "%1 { background: %2; color: %3; border: 1px solid %4; border-radius: %5px; padding: 0 %6px; }")
            .arg(selector, cssColour(background), cssColour(text), cssColour(outlineColour()))
            .arg(Theme::Layout::cornerRadiusSmall)
            .arg(Theme::Spacing::sm - 1);
    };
    const QString field = scope + QStringLiteral(" QLineEdit");
    return rule(field, false) + QLatin1Char(' ') + rule(field + QStringLiteral("[dimmed=\"true\"]"), true);
}

void styleField(QLineEdit *field, int height, bool dimmed)
{
    field->setFont(Theme::Typography::body());
    field->setFrame(false);
    const QVariant was = field->property("dimmed");
    // Repeated calls with the same state skip the repolish; a property never set counts as a
    // change.
    if (!was.isValid() || was.toBool() != dimmed) {
        field->setProperty("dimmed", dimmed);
        // A field already drawn matched the rules of its old state; a new one matches when first shown.
        if (field->testAttribute(Qt::WA_WState_Polished)) {
            // Style sheets do not re-match property selectors by themselves; unpolish then polish
            // makes the field take the rule for its new dimmed value.
            field->style()->unpolish(field);
            field->style()->polish(field);
            field->update();
        }
    }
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

void keepTitleWhole(QMessageBox *box)
{
    // Looks up the message box's main text label by that object name; without such a child the box
    // is left unchanged.
    auto *text = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));
    if (!text)
        return;
    // The title bar's font is the window manager's, often bold; beside the
    // title it draws the window's icon and three buttons.
    QFont titleFont = box->font();
    titleFont.setBold(true);
    constexpr int decorations = 160;
    // Widens the main text label, and with it the box, to the bold title's width plus the
    // allowance for decorations.
    text->setMinimumWidth(QFontMetrics(titleFont).horizontalAdvance(box->windowTitle()) + decorations);
}

} // namespace DictionaryStyle
