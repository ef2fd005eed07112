// Another application for the paste tests: one focused line edit. Prints
// "READY <window id>" once shown and "TEXT <text>" whenever its text changes.
#include <QApplication>
#include <QLineEdit>

#include <cstdio>

namespace {

void printLine(const QByteArray &line)
{
    std::fwrite(line.constData(), 1, static_cast<std::size_t>(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("PasteTarget"));
    QLineEdit edit;
    edit.setWindowTitle(QStringLiteral("Paste target"));
    edit.resize(400, 40);
    QObject::connect(&edit, &QLineEdit::textChanged, [](const QString &text) { printLine("TEXT " + text.toUtf8()); });
    edit.show();
    edit.activateWindow();
    edit.setFocus();
    printLine("READY " + QByteArray::number(static_cast<qulonglong>(edit.winId())));
    return QApplication::exec();
}
