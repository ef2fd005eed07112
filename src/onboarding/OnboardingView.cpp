/*
 * Hosts the guide: it owns the `OnboardingFlow`, paints the dimmed backdrop and the card, and
 * keeps one page widget inside the card. `stepChanged` builds a fresh page for the new step,
 * `changed` makes the current page re-read the flow through `refresh()`, and `finished` runs the
 * callback. Showing the view calls `handleAppear`; hiding or destroying it calls
 * `handleDisappear`.
 */
#include "onboarding/OnboardingView.h"

#include "onboarding/OnboardingCompleteView.h"
#include "onboarding/OnboardingHotkeyConfigView.h"
#include "onboarding/OnboardingHotkeyTestView.h"
#include "onboarding/OnboardingPermissionSteps.h"
#include "onboarding/OnboardingWelcomeView.h"
#include "ui/PaintKit.h"
#include "ui/Theme.h"

#include <QPainter>
#include <QVBoxLayout>

OnboardingView::OnboardingView(std::function<void()> finished, QWidget *parent)
    : OnboardingView(OnboardingFlow::sharedServices(), std::move(finished), parent)
{
}

OnboardingView::OnboardingView(OnboardingFlow::Services services, std::function<void()> finished, QWidget *parent)
    : QWidget(parent)
    , m_flow(std::make_unique<OnboardingFlow>(std::move(services)))
    , m_finished(std::move(finished))
{
    setObjectName(QStringLiteral("onboardingView"));
    // Clicks on the backdrop stop here instead of reaching the content below.
    setAttribute(Qt::WA_NoMousePropagation);
    m_card = new QWidget(this);
    m_card->setObjectName(QStringLiteral("onboardingCard"));
    // The card's layout must exist before `showStep`, which adds each page to it.
    auto *layout = new QVBoxLayout(m_card);
    layout->setContentsMargins(40, 16, 40, 16);
    layout->setSpacing(0);

    connect(m_flow.get(), &OnboardingFlow::stepChanged, this,
        [this](OnboardingStep, OnboardingStep step) { showStep(step); });
    connect(m_flow.get(), &OnboardingFlow::changed, this, [this]() {
        if (m_stepView)
            m_stepView->refresh();
    });
    connect(m_flow.get(), &OnboardingFlow::finished, this, [this]() {
        if (m_finished)
            m_finished();
    });
    // The first page is built here from the flow's current step.
    showStep(m_flow->currentStep());
}

OnboardingView::~OnboardingView()
{
    // Disconnecting first keeps anything the flow emits during `handleDisappear` from reaching
    // this view's slots while it is being destroyed.
    m_flow->disconnect(this);
    m_flow->handleDisappear();
    // The pages hold the flow by reference: they go before it does.
    delete m_stepView.data();
}

void OnboardingView::showStep(OnboardingStep step)
{
    if (m_stepView) {
        // Later, not now: the page's own button may be what changed the step.
        m_card->layout()->removeWidget(m_stepView);
        m_stepView->hide();
        m_stepView->deleteLater();
    }
    OnboardingFlow &flow = *m_flow;
    OnboardingStepView *view = nullptr;
    switch (step) {
    case OnboardingStep::welcome:
        view = new OnboardingWelcomeView(flow, m_card);
        break;
    case OnboardingStep::microphone:
        view = new OnboardingMicrophoneView(flow, m_card);
        break;
    case OnboardingStep::microphoneSuccess:
        view = new OnboardingMicrophoneSuccessView(flow, m_card);
        break;
    case OnboardingStep::accessibility:
        view = new OnboardingAccessibilityView(flow, m_card);
        break;
    case OnboardingStep::accessibilitySuccess:
        view = new OnboardingAccessibilitySuccessView(flow, m_card);
        break;
    case OnboardingStep::hotkeyConfig:
        view = new OnboardingHotkeyConfigView(flow, m_card);
        break;
    case OnboardingStep::hotkeyTest:
        view = new OnboardingHotkeyTestView(flow, m_card);
        break;
    case OnboardingStep::complete:
        view = new OnboardingCompleteView(flow, m_card);
        break;
    }
    // `m_stepView` is a QPointer, so it would read null if the page were deleted elsewhere; the
    // `changed` handler checks it before refreshing.
    m_stepView = view;
    m_card->layout()->addWidget(view);
    view->show();
    // The keyboard starts on the page's main control.
    if (isVisible())
        view->setFocus(Qt::OtherFocusReason);
}

QRect OnboardingView::cardRect() const
{
    // The card is centred. For example, an 800×700 view places it at (140, 60) with size 520×580.
    // A view smaller than the card gives negative offsets.
    return QRect((width() - cardWidth) / 2, (height() - cardHeight) / 2, cardWidth, cardHeight);
}

void OnboardingView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The card is not in a layout, so its geometry is set by hand here and on every resize.
    m_card->setGeometry(cardRect());
    m_flow->handleAppear();
    if (m_stepView)
        m_stepView->setFocus(Qt::OtherFocusReason);
}

void OnboardingView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // A closed window hides the guide: the polls stop and the keys work meanwhile.
    m_flow->handleDisappear();
}

void OnboardingView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_card->setGeometry(cardRect());
}

void OnboardingView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Dims everything under the card with black at 40 % opacity.
    painter.fillRect(rect(), QColor(0, 0, 0, qRound(0.4 * 255)));
    // Uses the same `cardRect()` as the card widget's geometry, so the painted card lines up with
    // the page on top of it.
    const QPainterPath shape = PaintKit::continuousRoundedRect(QRectF(cardRect()), 16);
    PaintKit::drawCard(painter, shape,
        { Theme::Colors::controlBackground(), QColor(0, 0, 0, qRound(0.3 * 255)), 40, QPointF(0, 10),
            Theme::Colors::separator(), 1.0 });
}
