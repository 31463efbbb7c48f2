// The sound cue: its path by the folder join rule, open-before-play, and the cue played
// through a real sound server (a private PulseAudio whose only sink writes into a pipe
// that the test reads), where its samples must arrive exactly, once.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <functional>
#include <mutex>
#include <fcntl.h>
#include <poll.h>
#include <thread>
#include <unistd.h>

#include "sound_cue.h"
#include "wave_samples.h"

namespace {

const QString kCue = QStringLiteral(SOUND_FILE);

// Polls `done` until it holds or 10 s have passed; returns whether it held.
bool WaitUntil(const std::function<bool()>& done) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > 10000) return false;
    QThread::msleep(10);
  }
  return true;
}

// The byte range of `bytes` from its first to its last byte that is not silence.
std::pair<qsizetype, qsizetype> Sounding(const QByteArray& bytes) {
  qsizetype begin = 0;
  while (begin < bytes.size() && bytes[begin] == '\0') ++begin;
  qsizetype end = bytes.size();
  while (end > begin && bytes[end - 1] == '\0') --end;
  return {begin, end};
}

TEST(SoundCue, PathByTheFolderJoinRule) {
  const std::pair<const char*, const char*> cases[] = {
      {"/", "/Zazeza.wav"},
      {"/home/user", "/home/user/Zazeza.wav"},
      {"/a", "/a/Zazeza.wav"},
      {"", "Zazeza.wav"},
      {"/tmp/with blank", "/tmp/with blank/Zazeza.wav"},
  };
  for (const auto& [folder, path] : cases) {
    EXPECT_EQ(sound::SoundFilePathFor(QString::fromUtf8(folder)), QString::fromUtf8(path)) << folder;
  }
}

TEST(SoundCue, OpensBeforePlayingAndTriesAgainAfterAFailure) {
  QTemporaryDir dir;
  const QString path = sound::SoundFilePathFor(dir.path());
  TMediaPlayer player;
  player.SetFileName(path);
  for (int attempt = 0; attempt < 2; ++attempt) {
    EXPECT_THROW(sound::PlaySoundCue(player), MediaError);
    EXPECT_FALSE(player.IsOpen());
  }
  ASSERT_TRUE(QFile::copy(kCue, path));
  sound::PlaySoundCue(player);
  EXPECT_TRUE(player.IsOpen());
  EXPECT_TRUE(player.IsPlaying());
  // Once open, the file is not read again: its removal does not stop the next cue,
  // played from its start once the first one has ended.
  ASSERT_TRUE(WaitUntil([&] { return !player.IsPlaying(); })) << "the first cue never ended";
  ASSERT_TRUE(QFile::remove(path));
  sound::PlaySoundCue(player);
  EXPECT_TRUE(player.IsOpen());
  EXPECT_TRUE(player.IsPlaying());
  ASSERT_TRUE(WaitUntil([&] { return !player.IsPlaying(); })) << "the second cue never ended";
}

// A private sound server: PulseAudio with a pipe sink in the cue's own format.
class PrivateSoundServer {
 public:
  explicit PrivateSoundServer(const QString& dir) : m_dir(dir) {
    QDir().mkpath(dir + "/run");
    QDir().mkpath(dir + "/state");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", dir);
    env.insert("XDG_RUNTIME_DIR", dir + "/run");
    env.insert("PULSE_RUNTIME_PATH", dir + "/run");
    env.insert("PULSE_STATE_PATH", dir + "/state");
    env.remove("ASAN_OPTIONS");
    env.remove("LSAN_OPTIONS");
    m_server.setProcessEnvironment(env);
    m_server.setProcessChannelMode(QProcess::MergedChannels);
    m_server.start("pulseaudio", {"-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
                                  "--log-target=stderr",
                                  "--load=module-native-protocol-unix socket=" + Socket() + " auth-anonymous=1",
                                  "--load=module-pipe-sink file=" + Fifo() +
                                      " sink_name=capture format=s16le rate=22050 channels=1 use_system_clock_for_timing=yes"});
  }
  ~PrivateSoundServer() {
    m_server.terminate();
    if (!m_server.waitForFinished(5000)) m_server.kill();
    m_server.waitForFinished(5000);
  }
  QString Socket() const { return m_dir + "/native"; }
  QString Fifo() const { return m_dir + "/fifo"; }
  bool WaitReady() {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 10000) {
      if (QFile::exists(Socket()) && QFile::exists(Fifo())) return true;
      if (m_server.state() == QProcess::NotRunning) break;
      m_server.waitForReadyRead(50);
    }
    return false;
  }
  QByteArray Log() { return m_server.readAll(); }

 private:
  QString m_dir;
  QProcess m_server;
};

// Reads everything the sink writes into its pipe, on a thread of its own.
class PipeReader {
 public:
  explicit PipeReader(const QString& fifo) {
    m_fd = ::open(fifo.toLocal8Bit().constData(), O_RDONLY | O_NONBLOCK);
    m_thread = std::thread([this] {
      char buffer[8192];
      while (!m_stop) {
        pollfd p{m_fd, POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0) continue;
        const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
        if (n > 0) {
          const std::lock_guard<std::mutex> lock(m_mutex);
          m_data.append(buffer, n);
        }
      }
    });
  }
  bool IsOpen() const { return m_fd >= 0; }
  // What arrived so far.
  QByteArray Data() {
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_data;
  }
  QByteArray Stop() {
    m_stop = true;
    m_thread.join();
    ::close(m_fd);
    return m_data;
  }
  ~PipeReader() {
    if (m_thread.joinable()) Stop();
  }

 private:
  int m_fd = -1;
  std::atomic<bool> m_stop{false};
  std::thread m_thread;
  std::mutex m_mutex;
  QByteArray m_data;
};

TEST(SoundCue, TwoCuesWithinItsLengthSoundOnceThroughARealServer) {
  QTemporaryDir dir;
  PrivateSoundServer server(dir.path());
  ASSERT_TRUE(server.WaitReady()) << server.Log().toStdString();
  PipeReader reader(server.Fifo());
  ASSERT_TRUE(reader.IsOpen());
  qputenv("SDL_AUDIODRIVER", "pulseaudio");
  qputenv("PULSE_SERVER", ("unix:" + server.Socket()).toLocal8Bit());

  const WaveSamples cue = ReadWaveSamples(kCue);
  ASSERT_EQ(cue.rate, 22050);
  ASSERT_EQ(cue.channels, 1);
  const auto [cueBegin, cueEnd] = Sounding(cue.data);
  {
    TMediaPlayer player;
    player.SetFileName(kCue);
    sound::PlaySoundCue(player);
    // Once the cue sounds at the server, a second cue: no restart.
    ASSERT_TRUE(WaitUntil([&] {
      const auto [begin, end] = Sounding(reader.Data());
      return end > begin;
    })) << "nothing arrived; " << reader.Data().size() << " bytes of silence";
    ASSERT_TRUE(player.IsPlaying());
    sound::PlaySoundCue(player);
    ASSERT_TRUE(WaitUntil([&] { return !player.IsPlaying(); }));
    // The server's own buffers drain into the pipe: wait for as much sound as the cue
    // holds, followed by a tenth of a second of silence.
    const bool drained = WaitUntil([&] {
      const QByteArray data = reader.Data();
      const auto [begin, end] = Sounding(data);
      return end - begin >= cueEnd - cueBegin && data.size() - end >= cue.rate * 2 / 10;
    });
    const auto [begin, end] = Sounding(reader.Data());
    ASSERT_TRUE(drained) << end - begin << " bytes of sound arrived of the cue's " << cueEnd - cueBegin;
  }
  const QByteArray captured = reader.Stop();
  qputenv("SDL_AUDIODRIVER", "dummy");
  // The captured sound, trimmed to what is not silence, is the cue's.
  const auto [begin, end] = Sounding(captured);
  EXPECT_EQ(end - begin, cueEnd - cueBegin);
  EXPECT_TRUE(captured.mid(begin, end - begin) == cue.data.mid(cueBegin, cueEnd - cueBegin))
      << "the samples that arrived differ from the cue's";
}

}  // namespace
