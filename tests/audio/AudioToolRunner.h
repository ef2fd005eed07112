#pragma once

#include <QString>
#include <QStringList>

// Runs a command-line tool of the test machine (pactl, paplay, espeak-ng, sox,
// ffprobe, ffmpeg) without a shell and returns what it printed.
struct ToolResult
{
    int exitCode = -1;
    QByteArray standardOutput;
    QByteArray standardError;
    bool ok() const { return exitCode == 0; }
};

ToolResult runTool(const QString &program, const QStringList &arguments, int timeoutMs = 30000);

// "espeak-ng" speech of `text` as a 16-bit WAV at `rate` Hz with `channels`
// channels in `folder`; returns its path (empty on failure).
QString makeSpeech(const QString &folder, const QString &name, const QString &text, int rate, int channels);

// Plays a file into the virtual microphone and waits until it has played.
bool playIntoMicrophone(const QString &path);

// Loads a PulseAudio module and returns its index (-1 on failure).
int loadModule(const QStringList &arguments);
bool unloadModule(int index);
