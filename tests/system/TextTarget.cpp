// The application a user dictates into, for the paste tests, the system tests
// and the latency benchmark: one window whose text field holds the focus. Every line it writes
// starts with the CLOCK_MONOTONIC time in nanoseconds, so a driver on the same
// machine can measure against its own clock:
//
//   <ns> READY <window id>
//   <ns> TEXT <the field's whole text>      after every change
//   <ns> KEY <key sequence>                 every key press that reaches it ("Esc", "Ctrl+V")
//
//   zembra_text_target [--title TITLE] [--class CLASS]
//
// CLASS becomes the window's WM_CLASS class, which is what tells one
// application from another on X11; two targets with different classes count as
// two applications.
#include <QApplication>
#include <QCommandLineParser>
#include <QFile>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLineEdit>

#include <cstdio>
#include <ctime>

namespace {

QFile g_output;

void writeLine(const QByteArray &what)
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const qint64 nanoseconds = static_cast<qint64>(now.tv_sec) * 1000000000 + now.tv_nsec;
    g_output.write(QByteArray::number(nanoseconds) + ' ' + what + '\n');
    g_output.flush();
}

// Sees key presses before the field does: Escape never reaches a signal of
// QLineEdit, and the paste keystroke must be seen even when the paste fails.
class KeyReporter final : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress) {
            const auto *key = static_cast<QKeyEvent *>(event);
            if (!key->isAutoRepeat() && !isModifier(key->key()))
                writeLine("KEY " + QKeySequence(key->keyCombination()).toString().toUtf8());
        }
        return QObject::eventFilter(watched, event);
    }

private:
    static bool isModifier(int key)
    {
        return key == Qt::Key_Control || key == Qt::Key_Alt || key == Qt::Key_Shift || key == Qt::Key_Meta
            || key == Qt::Key_AltGr || key == Qt::Key_Super_L || key == Qt::Key_Super_R;
    }
};

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption title(QStringLiteral("title"), QStringLiteral("Window title."), QStringLiteral("title"),
        QStringLiteral("Text target"));
    const QCommandLineOption windowClass(QStringLiteral("class"), QStringLiteral("WM_CLASS class."),
        QStringLiteral("class"), QStringLiteral("ZembraTextTarget"));
    parser.addOptions({ title, windowClass });
    parser.addHelpOption();
    parser.process(app);

    // Read by the X11 platform when the first window is made.
    QApplication::setApplicationName(parser.value(windowClass));
    if (!g_output.open(stdout, QIODevice::WriteOnly)) {
        std::fprintf(stderr, "cannot write to stdout\n");
        return 2;
    }

    QLineEdit field;
    field.setWindowTitle(parser.value(title));
    field.resize(480, 40);
    KeyReporter reporter;
    field.installEventFilter(&reporter);
    QObject::connect(&field, &QLineEdit::textChanged, [](const QString &text) { writeLine("TEXT " + text.toUtf8()); });
    field.show();
    field.activateWindow();
    field.setFocus();
    writeLine("READY " + QByteArray::number(static_cast<qulonglong>(field.winId())));
    return QApplication::exec();
}
