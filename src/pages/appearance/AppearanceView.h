#pragma once

#include "core/SettingsEnums.h"

#include <QPointer>
#include <QWidget>

class IndicatorPreviewCard;
class IndicatorSizeSelector;
class QVBoxLayout;

// The Appearance page: the recording indicator's size (Large, Small, None) and,
// for the two visible sizes, its style, offered as cards with still pictures.
// Every choice is stored the moment it is made; the indicator reads the
// settings at its next show, so a choice applies from the next recording.
//
// Each choice loads the stored settings afresh and writes only the indicator's
// size and styles back, so settings changed elsewhere while the page was open
// (the hot keys, the first-run flags) are kept.
class AppearanceView final : public QWidget
{
    Q_OBJECT
public:
    static inline const QString navigationTitle = QStringLiteral("Appearance");

    explicit AppearanceView(QWidget *parent = nullptr);

    RecordingIndicatorSize selectedSize() const { return m_selectedSize; }
    LargeIndicatorStyle largeStyle() const { return m_largeStyle; }
    SmallIndicatorStyle smallStyle() const { return m_smallStyle; }
    IndicatorSizeSelector *sizeSelector() const { return m_sizeSelector; }
    // The style section shown now: the cards of the chosen size, or the notice for None.
    QWidget *styleSection() const { return m_section; }
    QList<IndicatorPreviewCard *> cards() const;

    void selectSize(RecordingIndicatorSize size);
    void selectLargeStyle(LargeIndicatorStyle style);
    void selectSmallStyle(SmallIndicatorStyle style);

private:
    void store() const;
    void rebuildStyleSection();
    QWidget *makeLargeCards();
    QWidget *makeSmallCards();
    QWidget *makeNoIndicatorNotice();

    RecordingIndicatorSize m_selectedSize;
    LargeIndicatorStyle m_largeStyle;
    SmallIndicatorStyle m_smallStyle;
    IndicatorSizeSelector *m_sizeSelector = nullptr;
    QVBoxLayout *m_pageLayout = nullptr;
    QPointer<QWidget> m_section;
};
