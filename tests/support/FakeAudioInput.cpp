/*
 * Simulates audio capture for tests. open() waits while opens are held, records the request, may
 * throw a scripted failure, then resolves the source against the fake audio system and registers
 * an Entry owned through a FakeCapture handle. deliver() hands sample blocks to every registered
 * entry on the caller's thread, while failAll() and moveAll() queue their handlers to the
 * application object's thread. Destroying a capture unregisters and deletes its entry under the
 * delivery mutex, and clears its alive flag so callbacks already queued are dropped.
 */
#include "support/FakeAudioInput.h"

#include "support/FakeAudioSystem.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <algorithm>
#include <atomic>

struct FakeAudioInput::Entry
{
    AudioCaptureHandlers handlers;
    AudioDevice source;
    quint32 sampleRate = 0;
    quint32 channels = 0;
    bool followsDefault = false;
    // Shared with queued callbacks, which can outlive the entry; unregister() sets it false before
    // deleting the entry.
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>>(true);
};

class FakeCapture final : public AudioCapture
{
public:
    FakeCapture(FakeAudioInput *owner, FakeAudioInput::Entry *entry)
        : m_owner(owner)
        , m_entry(entry)
    {
    }
    ~FakeCapture() override { m_owner->unregister(m_entry); }

    quint32 sourceIndex() const override { return m_entry->source.index; }
    QString sourceName() const override { return m_entry->source.name; }
    quint32 sampleRate() const override { return m_entry->sampleRate; }
    quint32 channels() const override { return m_entry->channels; }

private:
    FakeAudioInput *m_owner;
    FakeAudioInput::Entry *m_entry;
};

namespace {

// An empty handler is skipped. The lambda keeps its own copy of the alive flag, so a capture
// destroyed before the queued call runs never gets it.
void postIfAlive(const std::shared_ptr<std::atomic<bool>> &alive, const std::function<void()> &handler)
{
    if (!handler)
        return;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [alive, handler] {
            if (alive->load())
                handler();
        },
        Qt::QueuedConnection);
}

} // namespace

FakeAudioInput::FakeAudioInput(std::shared_ptr<FakeAudioSystem> system)
    : m_system(std::move(system))
{
}

FakeAudioInput::~FakeAudioInput() = default;

void FakeAudioInput::holdOpens()
{
    std::lock_guard lock(m_mutex);
    m_holdOpens = true;
}

void FakeAudioInput::releaseOpens()
{
    {
        std::lock_guard lock(m_mutex);
        m_holdOpens = false;
    }
    m_openReleased.notify_all();
}

int FakeAudioInput::waitingOpens() const
{
    std::lock_guard lock(m_mutex);
    return m_waitingOpens;
}

std::unique_ptr<AudioCapture> FakeAudioInput::open(const AudioCaptureRequest &request, AudioCaptureHandlers handlers)
{
    {
        // As a sound server that is slow to start the stream (the real one waits up to 3 s).
        std::unique_lock lock(m_mutex);
        ++m_waitingOpens;
        // Sleeps with the lock released until releaseOpens() clears the hold; waitingOpens()
        // counts the callers parked here.
        m_openReleased.wait(lock, [this] { return !m_holdOpens; });
        --m_waitingOpens;
    }
    {
        std::lock_guard lock(m_mutex);
        m_requests.append(request);
        ++m_totalOpens;
        // A scripted failure still counts as an open and keeps its request: with
        // setOpenFailures(2), the first two opens throw after raising totalOpens to 1 and then 2.
        if (m_openFailures > 0) {
            --m_openFailures;
            throw AudioInputError("scripted open failure");
        }
    }
    // An explicit source name wins; otherwise the system's default source is used, and only such
    // captures follow the default for moveAll().
    const std::optional<QString> name = request.sourceName ? request.sourceName : m_system->defaultSourceName();
    const auto source = name ? m_system->sourceNamed(*name) : std::nullopt;
    if (!source)
        throw AudioInputError("no such source");
    auto *entry = new Entry;
    entry->handlers = std::move(handlers);
    entry->source = *source;
    // Zero in the request means the source's own value: a rate of 0 on a source at 48000 opens at
    // 48000.
    entry->sampleRate = request.sampleRate ? request.sampleRate : source->sampleRate;
    entry->channels = request.channels ? request.channels : source->channels;
    entry->followsDefault = !request.sourceName;
    {
        std::lock_guard lock(m_mutex);
        m_entries.push_back(entry);
    }
    return std::make_unique<FakeCapture>(this, entry);
}

void FakeAudioInput::unregister(Entry *entry)
{
    // Taking the delivery mutex first, in the same order as deliver(), waits out any delivery in
    // progress before the entry is deleted.
    std::lock_guard delivery(m_deliveryMutex);
    std::lock_guard lock(m_mutex);
    entry->alive->store(false);
    m_entries.erase(std::remove(m_entries.begin(), m_entries.end(), entry), m_entries.end());
    delete entry;
}

void FakeAudioInput::deliver(const std::vector<float> &samples)
{
    std::lock_guard delivery(m_deliveryMutex);
    std::vector<Entry *> entries;
    {
        std::lock_guard lock(m_mutex);
        // Copies the list so handlers run without m_mutex held; the delivery mutex keeps the
        // copied entries from being deleted meanwhile.
        entries = m_entries;
    }
    for (Entry *entry : entries) {
        if (entry->handlers.onSamples) {
            entry->handlers.onSamples(
                samples.data(), static_cast<qsizetype>(samples.size() / entry->channels), entry->channels);
        }
    }
}

void FakeAudioInput::deliverSilence(qsizetype frames, int blocks)
{
    const std::vector<float> silence(static_cast<size_t>(frames), 0.0f);
    for (int i = 0; i < blocks; ++i)
        deliver(silence);
}

void FakeAudioInput::failAll()
{
    std::lock_guard lock(m_mutex);
    for (Entry *entry : m_entries)
        postIfAlive(entry->alive, entry->handlers.onFailed);
}

void FakeAudioInput::moveAll()
{
    std::lock_guard lock(m_mutex);
    for (Entry *entry : m_entries) {
        if (entry->followsDefault)
            postIfAlive(entry->alive, entry->handlers.onMoved);
    }
}

void FakeAudioInput::setOpenFailures(int count)
{
    std::lock_guard lock(m_mutex);
    m_openFailures = count;
}

int FakeAudioInput::openCaptureCount() const
{
    std::lock_guard lock(m_mutex);
    return static_cast<int>(m_entries.size());
}

int FakeAudioInput::totalOpens() const
{
    std::lock_guard lock(m_mutex);
    return m_totalOpens;
}

QList<AudioCaptureRequest> FakeAudioInput::requests() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

quint32 FakeAudioInput::lastSampleRate() const
{
    std::lock_guard lock(m_mutex);
    return m_entries.empty() ? 0 : m_entries.back()->sampleRate;
}
