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
#include <fcntl.h>
#include <poll.h>
#include <thread>
#include <unistd.h>

#include "sound_cue.h"
#include "wave_samples.h"

namespace {

const QString kCue = QStringLiteral(SOUND_FILE);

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
  // Once open, the file is not read again: its removal does not stop the next cue.
  QFile::remove(path);
  sound::PlaySoundCue(player);
  EXPECT_TRUE(player.IsOpen());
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
        if (n > 0) m_data.append(buffer, n);
      }
    });
  }
  bool IsOpen() const { return m_fd >= 0; }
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
  {
    TMediaPlayer player;
    player.SetFileName(kCue);
    sound::PlaySoundCue(player);
    QThread::msleep(200);
    sound::PlaySoundCue(player);  // while it sounds: no restart
    QElapsedTimer t;
    t.start();
    while (player.IsPlaying() && t.elapsed() < 5000) QThread::msleep(10);
    QThread::msleep(500);  // the server's own buffers drain into the pipe
  }
  const QByteArray captured = reader.Stop();
  qputenv("SDL_AUDIODRIVER", "dummy");
  // Trim the captured sound to what is not silence, and compare.
  qsizetype begin = 0;
  while (begin < captured.size() && captured[begin] == '\0') ++begin;
  qsizetype end = captured.size();
  while (end > begin && captured[end - 1] == '\0') --end;
  qsizetype cueBegin = 0;
  while (cueBegin < cue.data.size() && cue.data[cueBegin] == '\0') ++cueBegin;
  qsizetype cueEnd = cue.data.size();
  while (cueEnd > cueBegin && cue.data[cueEnd - 1] == '\0') --cueEnd;
  ASSERT_GT(end - begin, 0) << "nothing arrived; " << captured.size() << " bytes of silence";
  EXPECT_EQ(end - begin, cueEnd - cueBegin);
  EXPECT_TRUE(captured.mid(begin, end - begin) == cue.data.mid(cueBegin, cueEnd - cueBegin))
      << "the samples that arrived differ from the cue's";
}

}  // namespace
