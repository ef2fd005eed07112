#include "support/SharedSessionReset.h"

#include "support/ProcessGroup.h"
#include "support/ProcessIdentity.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>

#include <cstdio>
#include <optional>

namespace {

// pactl against the session's sound server; what it printed, or nothing when it failed.
std::optional<QString> pactl(const QStringList &arguments)
{
    QProcess process;
    // Its answers are read ("yes"): untranslated, whatever the test's locale.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral("pactl"), arguments);
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished(2000);
        return std::nullopt;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return std::nullopt;
    return QString::fromUtf8(process.readAllStandardOutput());
}

// The session's modules as "index<TAB>name<TAB>arguments" lines.
QStringList modules()
{
    return pactl({ QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("modules") })
        .value_or(QString())
        .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// The modules as scripts/lib/test-services/session made them (and made them
// again after the sound server died and came back); empty when it could not
// record them.
QStringList sessionModules()
{
    QFile file(qEnvironmentVariable("ZEMBRA_TEST_ROOT") + QStringLiteral("/services/sound-modules"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

void report(const QStringList &changed, const char *when, const ::testing::TestInfo &test)
{
    if (!changed.isEmpty()) {
        std::fprintf(stderr, "[session] %s %s.%s, put back what was left behind: %s\n", when, test.test_suite_name(),
            test.name(), changed.join(QStringLiteral(", ")).toLocal8Bit().constData());
    }
}

const QRegularExpression &percentPattern()
{
    static const QRegularExpression pattern(QStringLiteral("\\d+%"));
    return pattern;
}

QString trimmed(const std::optional<QString> &text)
{
    return text.value_or(QString()).trimmed();
}

// Puts the devices of scripts/lib/test-services/virtual-mic.pa back as they
// were made: full volume, not muted, the defaults, not suspended.
QStringList resetSound(const QStringList &modulesAtStart)
{
    QStringList changed;
    for (const QString &line : modules()) {
        if (modulesAtStart.contains(line))
            continue;
        changed.append(QStringLiteral("module ") + line.section(QLatin1Char('\t'), 1, 2) + QStringLiteral(" loaded"));
        pactl({ QStringLiteral("unload-module"), line.section(QLatin1Char('\t'), 0, 0) });
    }
    struct Device
    {
        const char *kind;
        const char *name;
    };
    for (const Device &device :
        { Device { "source", "vmic" }, Device { "sink", "spk" }, Device { "sink", "micfeed" } }) {
        const QString kind = QString::fromLatin1(device.kind);
        const QString name = QString::fromLatin1(device.name);
        const QString volume = trimmed(pactl({ QStringLiteral("get-") + kind + QStringLiteral("-volume"), name }));
        QStringList percents;
        for (const QRegularExpressionMatch &match : percentPattern().globalMatch(volume))
            percents.append(match.captured(0));
        if (!percents.isEmpty() && percents.count(QStringLiteral("100%")) != percents.size()) {
            changed.append(name + QStringLiteral(" volume ") + percents.join(QLatin1Char('/')));
            pactl({ QStringLiteral("set-") + kind + QStringLiteral("-volume"), name, QStringLiteral("100%") });
        }
        if (trimmed(pactl({ QStringLiteral("get-") + kind + QStringLiteral("-mute"), name }))
                .endsWith(QStringLiteral("yes"))) {
            changed.append(name + QStringLiteral(" muted"));
            pactl({ QStringLiteral("set-") + kind + QStringLiteral("-mute"), name, QStringLiteral("0") });
        }
    }
    for (const QString &line : pactl({ QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sinks") })
                                   .value_or(QString())
                                   .split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QString name = line.section(QLatin1Char('\t'), 1, 1);
        if (line.section(QLatin1Char('\t'), 4, 4).trimmed() == QStringLiteral("SUSPENDED")) {
            changed.append(name + QStringLiteral(" suspended"));
            pactl({ QStringLiteral("suspend-sink"), name, QStringLiteral("0") });
        }
    }
    if (trimmed(pactl({ QStringLiteral("get-default-source") })) != QStringLiteral("vmic")) {
        changed.append(QStringLiteral("default source changed"));
        pactl({ QStringLiteral("set-default-source"), QStringLiteral("vmic") });
    }
    if (trimmed(pactl({ QStringLiteral("get-default-sink") })) != QStringLiteral("spk")) {
        changed.append(QStringLiteral("default sink changed"));
        pactl({ QStringLiteral("set-default-sink"), QStringLiteral("spk") });
    }
    return changed;
}

} // namespace

bool SharedSessionReset::inTestSession()
{
    return !qEnvironmentVariableIsEmpty("ZEMBRA_TEST_ROOT") && !qEnvironmentVariableIsEmpty("DISPLAY");
}

void SharedSessionReset::OnTestStart(const ::testing::TestInfo &test)
{
    if (!inTestSession())
        return;
    m_sessionModules = sessionModules();
    if (m_sessionModules.isEmpty())
        m_sessionModules = modules();

    // One empty file per test process, named by its identity, from its test's
    // start to its end. One left by a process that is gone is a test that
    // ended without putting the session back.
    QDir marks(qEnvironmentVariable("ZEMBRA_TEST_ROOT") + QStringLiteral("/services/tests-running"));
    bool leftBehind = false;
    QStringList stopped;
    for (const QString &mark : marks.entryList(QDir::Files)) {
        if (!ProcessIdentity::isRunning(mark)) {
            leftBehind = true;
            // Its watcher (ProcessGroup) ends what it started as soon as it
            // is gone; this is for a test killed together with its watcher.
            // Before the keys and sounds: a program left running could hold
            // or change them again.
            for (const QString &process : ProcessGroup::endLeftBy(mark))
                stopped.append(process + QStringLiteral(" still running, stopped"));
            marks.remove(mark);
        }
    }
    const QString own = ProcessIdentity::own();
    QFile mark(marks.filePath(own));
    if (own.isEmpty() || !marks.mkpath(QStringLiteral(".")) || !mark.open(QIODevice::WriteOnly)) {
        // Where marks cannot be kept no test can tell whether the one before
        // it finished: put back before every one.
        leftBehind = true;
    } else {
        m_mark = mark.fileName();
    }
    if (leftBehind)
        report(stopped + SessionKeyboard::reset() + resetSound(m_sessionModules), "before", test);
}

void SharedSessionReset::OnTestEnd(const ::testing::TestInfo &test)
{
    if (!inTestSession())
        return;
    report(SessionKeyboard::reset() + resetSound(m_sessionModules), "after", test);
    if (!m_mark.isEmpty())
        QFile::remove(m_mark);
    m_mark.clear();
}
