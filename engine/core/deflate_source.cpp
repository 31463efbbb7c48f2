#include "deflate_source.h"

#include <fcntl.h>
#include <libdeflate.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "engine_block.h"
#include "worker_pool.h"

namespace engine {
namespace {

constexpr std::size_t kDictionary = 32u << 10;
constexpr std::size_t kSample = 64u << 10;
constexpr std::size_t kAhead = 8;  // chunks compressed ahead of the writer
constexpr std::size_t kWalkOutput = 64u << 10;

bool ReadFully(int fd, unsigned char* buffer, std::size_t size, std::uint64_t offset)
{
    while (size > 0) {
        const ssize_t got = pread(fd, buffer, size, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        buffer += got;
        size -= static_cast<std::size_t>(got);
        offset += static_cast<std::uint64_t>(got);
    }
    return true;
}

// True when samples from the start, middle and end of the file do not shrink.
bool LooksIncompressible(int fd, std::uint64_t size)
{
    if (size < 4096) return false;
    std::vector<unsigned char> in(kSample), out(compressBound(kSample));
    std::uint64_t offsets[3] = {0, size / 2, size > kSample ? size - kSample : 0};
    std::uint64_t total = 0, packed = 0;
    for (std::uint64_t offset : offsets) {
        const std::size_t length = static_cast<std::size_t>(std::min<std::uint64_t>(kSample, size - offset));
        if (!ReadFully(fd, in.data(), length, offset)) return false;
        uLongf outLength = static_cast<uLongf>(out.size());
        if (compress2(out.data(), &outLength, in.data(), static_cast<uLong>(length), 1) != Z_OK) return false;
        total += length;
        packed += outLength;
    }
    return packed * 100 >= total * 97;
}

// A chunk's own deflate stream (from libdeflate, which ends it with a final block),
// made a piece of the file's one stream: the final block's BFINAL bit is cleared
// and an empty stored block appended, which ends the chunk on a byte boundary as a
// sync flush does. Where the blocks lie is found by inflating the chunk block by
// block; the same pass checks that it gives back exactly the chunk's bytes.
// `data` holds `size` bytes and room for 5 more; false when anything is amiss.
bool MakeJoinable(std::vector<unsigned char>& data, std::size_t& size, std::uint32_t crc, std::uint64_t length,
                  z_stream& walker, unsigned char* sink)
{
    if (inflateReset(&walker) != Z_OK) return false;
    walker.next_in = data.data();
    walker.avail_in = static_cast<uInt>(size);
    std::uint64_t finalStart = 0;  // bit where the final block's header begins
    std::uint64_t end = 0;         // bit after the final block
    bool ended = false;
    std::uint64_t produced = 0;
    std::uint32_t sum = 0;
    for (;;) {
        walker.next_out = sink;
        walker.avail_out = static_cast<uInt>(kWalkOutput);
        const int status = inflate(&walker, Z_BLOCK);
        const std::size_t got = kWalkOutput - walker.avail_out;
        sum = static_cast<std::uint32_t>(libdeflate_crc32(sum, sink, got));
        produced += got;
        if (status == Z_STREAM_END) break;
        if (status != Z_OK) return false;
        // Stopped between two blocks (zlib's data_type: 128 there, 64 once the final
        // block's header was read, the low bits the bits taken in but not used).
        if (walker.data_type & 128) {
            const std::uint64_t at =
                (size - walker.avail_in) * 8 - static_cast<std::uint64_t>(walker.data_type & 63);
            if (walker.data_type & 64) {
                end = at;
                ended = true;
            } else {
                finalStart = at;
            }
        }
    }
    if (!ended || produced != length || sum != crc || end > size * 8 || end + 8 <= size * 8 || finalStart >= end)
        return false;
    data[finalStart / 8] &= static_cast<unsigned char>(~(1u << (finalStart % 8)));
    if (end % 8) data[end / 8] &= static_cast<unsigned char>((1u << (end % 8)) - 1);  // nothing after the end
    // An empty stored block: three zero header bits, zeros to the byte boundary,
    // then LEN 0 and NLEN 0xFFFF.
    const std::size_t aligned = static_cast<std::size_t>((end + 3 + 7) / 8);
    if (aligned + 4 > data.size()) return false;
    for (std::size_t at = static_cast<std::size_t>((end + 7) / 8); at < aligned; ++at) data[at] = 0;
    const unsigned char marker[4] = {0x00, 0x00, 0xFF, 0xFF};
    std::memcpy(data.data() + aligned, marker, sizeof marker);
    size = aligned + sizeof marker;
    return true;
}

struct CompressorFree {
    void operator()(libdeflate_compressor* compressor) const { libdeflate_free_compressor(compressor); }
};

// What a worker needs to deflate a chunk: libdeflate's compressor, and zlib's
// inflater to walk the result (or zlib's deflater, should that fail).
struct ChunkTools {
    std::unique_ptr<libdeflate_compressor, CompressorFree> compressor;
    z_stream walker{};
    bool walkerReady = false;
    std::unique_ptr<unsigned char[]> sink{new unsigned char[kWalkOutput]};
    z_stream deflater{};
    bool deflaterReady = false;
    ~ChunkTools()
    {
        if (walkerReady) inflateEnd(&walker);
        if (deflaterReady) deflateEnd(&deflater);
    }
};

struct Chunk {
    std::vector<unsigned char> data;
    std::uint32_t crc = 0;
    std::uint64_t length = 0;  // input bytes
    bool failed = false;
};

class DeflateSource {
public:
    DeflateSource(std::string path, const struct stat& st, int level, bool stored, WorkerPool& pool,
                  ReadReport report)
        : m_path(std::move(path)), m_size(static_cast<std::uint64_t>(st.st_size)), m_mtime(st.st_mtime),
          m_level(level), m_stored(stored), m_pool(pool), m_report(std::move(report))
    {
        zip_error_init(&m_error);
    }
    ~DeflateSource()
    {
        Close();
        zip_error_fini(&m_error);
    }

    static zip_int64_t Callback(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command)
    {
        return static_cast<DeflateSource*>(state)->Handle(data, length, command);
    }

private:
    zip_int64_t Handle(void* data, zip_uint64_t length, zip_source_cmd_t command)
    {
        switch (command) {
        case ZIP_SOURCE_OPEN: return Open();
        case ZIP_SOURCE_READ: return Read(static_cast<unsigned char*>(data), length);
        case ZIP_SOURCE_CLOSE: Close(); return 0;
        case ZIP_SOURCE_STAT: {
            zip_stat_t* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &m_error);
            if (!st) return -1;
            zip_stat_init(st);
            st->valid = ZIP_STAT_SIZE | ZIP_STAT_MTIME | ZIP_STAT_COMP_METHOD | ZIP_STAT_ENCRYPTION_METHOD;
            st->size = m_size;
            st->mtime = m_mtime;
            st->comp_method = m_stored ? ZIP_CM_STORE : ZIP_CM_DEFLATE;
            st->encryption_method = ZIP_EM_NONE;
            if (m_finished && !m_stored) {
                st->valid |= ZIP_STAT_CRC | ZIP_STAT_COMP_SIZE;
                st->crc = m_crc;
                st->comp_size = m_written;
            }
            return sizeof(zip_stat_t);
        }
        case ZIP_SOURCE_ERROR: return zip_error_to_data(&m_error, data, length);
        case ZIP_SOURCE_FREE: delete this; return 0;
        case ZIP_SOURCE_SUPPORTS:
            return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                                  ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
        default: zip_error_set(&m_error, ZIP_ER_OPNOTSUPP, 0); return -1;
        }
    }

    zip_int64_t Open()
    {
        m_fd = open(m_path.c_str(), O_RDONLY | O_CLOEXEC);
        if (m_fd < 0) {
            zip_error_set(&m_error, ZIP_ER_OPEN, errno);
            return -1;
        }
        m_readOffset = 0;
        m_written = 0;
        m_crc = 0;
        m_finished = false;
        m_stop = false;
        m_next = 0;
        m_current.reset();
        m_currentAt = 0;
        m_chunks.clear();
        m_buffer.clear();
        m_bufferAt = 0;
        if (!m_stored) {
            m_chunkCount = std::max<std::uint64_t>(1, (m_size + kDeflateChunk - 1) / kDeflateChunk);
            m_claimed = 0;
            for (std::size_t i = 0; i < kAhead; ++i) SubmitNext();
        }
        return 0;
    }

    void Close()
    {
        {
            std::unique_lock<std::mutex> lock(m_lock);
            m_stop = true;
            m_changed.wait(lock, [this] { return m_running == 0; });  // chunks under way end first
        }
        m_chunks.clear();
        m_current.reset();
        if (m_fd >= 0) close(m_fd);
        m_fd = -1;
    }

    // Hands the next chunk to the pool, if any is left. Never called with m_lock held:
    // the pool may make us wait for room while a chunk needs the lock to finish.
    void SubmitNext()
    {
        std::uint64_t number;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            if (m_stop || m_claimed >= m_chunkCount) return;
            number = m_claimed++;
            ++m_running;
        }
        m_pool.Submit([this, number] { Compress(number); });
    }

    std::unique_ptr<ChunkTools> TakeTools()
    {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            if (!m_tools.empty()) {
                std::unique_ptr<ChunkTools> tools = std::move(m_tools.back());
                m_tools.pop_back();
                return tools;
            }
        }
        auto tools = std::make_unique<ChunkTools>();
        tools->compressor.reset(libdeflate_alloc_compressor(std::clamp(m_level, 1, 12)));
        tools->walkerReady = inflateInit2(&tools->walker, -MAX_WBITS) == Z_OK;
        if (!tools->compressor || !tools->walkerReady) return nullptr;
        return tools;
    }

    // The chunk deflated by zlib with the 32 KiB before it as dictionary, ended by a
    // sync flush (or as the stream's end): where the libdeflate chunk could not be
    // joined.
    bool DeflateWithZlib(ChunkTools& tools, const unsigned char* in, std::uint64_t dictionary, std::uint64_t length,
                         bool last, Chunk& chunk)
    {
        z_stream& stream = tools.deflater;
        if (!tools.deflaterReady) {
            if (deflateInit2(&stream, m_level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) return false;
            tools.deflaterReady = true;
        }
        deflateReset(&stream);
        if (dictionary > 0) deflateSetDictionary(&stream, in, static_cast<uInt>(dictionary));
        chunk.data.resize(deflateBound(&stream, static_cast<uLong>(length)) + 16);
        stream.next_in = const_cast<unsigned char*>(in + dictionary);
        stream.avail_in = static_cast<uInt>(length);
        stream.next_out = chunk.data.data();
        stream.avail_out = static_cast<uInt>(chunk.data.size());
        const int status = deflate(&stream, last ? Z_FINISH : Z_SYNC_FLUSH);
        if ((last && status != Z_STREAM_END) || (!last && status != Z_OK) || stream.avail_in != 0) return false;
        chunk.data.resize(chunk.data.size() - stream.avail_out);
        return true;
    }

    // On a worker: deflates chunk `number` and files it. libdeflate deflates it
    // alone (about twice zlib's rate at the same level, and no larger over chunks
    // this long); the result is made a piece of the one stream. The last chunk
    // keeps its final block.
    void Compress(std::uint64_t number)
    {
        auto chunk = std::make_unique<Chunk>();
        std::unique_ptr<ChunkTools> tools;
        bool stop;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            stop = m_stop;
        }
        if (!stop) tools = TakeTools();
        if (!stop && !tools) chunk->failed = true;
        if (tools) {
            const std::uint64_t start = number * kDeflateChunk;
            const std::uint64_t length = std::min<std::uint64_t>(kDeflateChunk, m_size - start);
            const std::uint64_t dictionary = std::min<std::uint64_t>(start, kDictionary);
            std::vector<unsigned char> in(static_cast<std::size_t>(dictionary + length));
            if (!ReadFully(m_fd, in.data(), in.size(), start - dictionary)) {
                chunk->failed = true;
            } else {
                const unsigned char* bytes = in.data() + dictionary;
                const bool last = number + 1 == m_chunkCount;
                chunk->crc = static_cast<std::uint32_t>(libdeflate_crc32(0, bytes, static_cast<std::size_t>(length)));
                chunk->length = length;
                chunk->data.resize(
                    libdeflate_deflate_compress_bound(tools->compressor.get(), static_cast<std::size_t>(length)) + 8);
                std::size_t size = libdeflate_deflate_compress(tools->compressor.get(), bytes,
                                                               static_cast<std::size_t>(length), chunk->data.data(),
                                                               chunk->data.size() - 8);
                const bool joined = size > 0 && (last || MakeJoinable(chunk->data, size, chunk->crc, length,
                                                                      tools->walker, tools->sink.get()));
                if (joined) chunk->data.resize(size);
                else if (!DeflateWithZlib(*tools, in.data(), dictionary, length, last, *chunk)) chunk->failed = true;
            }
        }
        // Told under the lock: once m_running reaches 0, Close may return and the
        // source be freed, so nothing of it may be touched after the lock is let go.
        std::lock_guard<std::mutex> guard(m_lock);
        if (tools) m_tools.push_back(std::move(tools));
        if (!m_stop) m_chunks[number] = std::move(chunk);
        --m_running;
        m_changed.notify_all();
    }

    // Tells the caller how far the file has been read; false (with the error set)
    // when it asks to stop.
    bool Reported(std::uint64_t done)
    {
        if (!m_report || !m_report(done)) return true;
        zip_error_set(&m_error, ZIP_ER_CANCELLED, 0);
        return false;
    }

    zip_int64_t Read(unsigned char* out, zip_uint64_t length)
    {
        if (m_stored) return ReadStored(out, length);
        zip_uint64_t given = 0;
        while (given < length) {
            if (!m_current || m_currentAt == m_current->data.size()) {
                std::unique_lock<std::mutex> lock(m_lock);
                if (m_current) {
                    m_crc = static_cast<std::uint32_t>(
                        crc32_combine(m_crc, m_current->crc, static_cast<z_off_t>(m_current->length)));
                    m_current.reset();
                    ++m_next;
                    lock.unlock();
                    SubmitNext();  // keeps kAhead chunks under way
                    if (!Reported(std::min(m_size, m_next * kDeflateChunk))) return -1;
                    lock.lock();
                }
                if (m_next == m_chunkCount) {
                    m_finished = true;
                    break;
                }
                m_changed.wait(lock, [this] { return m_chunks.count(m_next) > 0; });
                m_current = std::move(m_chunks[m_next]);
                m_chunks.erase(m_next);
                m_currentAt = 0;
                if (m_current->failed) {
                    zip_error_set(&m_error, ZIP_ER_READ, EIO);
                    return -1;
                }
            }
            const std::size_t piece =
                static_cast<std::size_t>(std::min<zip_uint64_t>(length - given, m_current->data.size() - m_currentAt));
            std::memcpy(out + given, m_current->data.data() + m_currentAt, piece);
            m_currentAt += piece;
            given += piece;
            m_written += piece;
        }
        return static_cast<zip_int64_t>(given);
    }

    // Stored data is read from the file in pieces of kDeflateChunk and handed out as asked.
    zip_int64_t ReadStored(unsigned char* out, zip_uint64_t length)
    {
        if (m_bufferAt == m_buffer.size()) {
            const std::uint64_t left = m_size - m_readOffset;
            const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kDeflateChunk, left));
            if (want == 0) return 0;
            if (!Reported(m_readOffset)) return -1;
            m_buffer.resize(want);
            if (!ReadFully(m_fd, m_buffer.data(), want, m_readOffset)) {
                zip_error_set(&m_error, ZIP_ER_READ, errno ? errno : EIO);
                return -1;
            }
            m_readOffset += want;
            m_bufferAt = 0;
        }
        const std::size_t piece = static_cast<std::size_t>(std::min<zip_uint64_t>(length, m_buffer.size() - m_bufferAt));
        std::memcpy(out, m_buffer.data() + m_bufferAt, piece);
        m_bufferAt += piece;
        return static_cast<zip_int64_t>(piece);
    }

    std::string m_path;
    std::uint64_t m_size;
    time_t m_mtime;
    int m_level;
    bool m_stored;
    zip_error_t m_error;
    int m_fd = -1;
    std::uint64_t m_readOffset = 0, m_written = 0;
    std::uint32_t m_crc = 0;
    bool m_finished = false;

    std::mutex m_lock;
    std::condition_variable m_changed;
    WorkerPool& m_pool;
    ReadReport m_report;
    std::vector<std::unique_ptr<ChunkTools>> m_tools;  // free for the next chunk
    std::map<std::uint64_t, std::unique_ptr<Chunk>> m_chunks;
    std::uint64_t m_chunkCount = 0, m_claimed = 0, m_next = 0;
    std::size_t m_running = 0;  // chunks handed to the pool and not yet filed
    bool m_stop = false;
    std::unique_ptr<Chunk> m_current;
    std::size_t m_currentAt = 0;
    std::vector<unsigned char> m_buffer;
    std::size_t m_bufferAt = 0;
};

}  // namespace

DeflateSourceResult MakeDeflateSource(zip_t* archive, const std::string& path, const struct stat& st, int level,
                                      WorkerPool& pool, ReadReport report)
{
    DeflateSourceResult result;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        result.failure = Fail(ENGINE_ERR_READ_SOURCE);
        return result;
    }
    result.stored = level == 0 || LooksIncompressible(fd, static_cast<std::uint64_t>(st.st_size));
    close(fd);
    auto* state = new DeflateSource(path, st, level, result.stored, pool, std::move(report));
    result.source = zip_source_function(archive, &DeflateSource::Callback, state);
    if (!result.source) {
        delete state;
        result.failure = Fail(ENGINE_ERR_MEMORY);
    }
    return result;
}

}  // namespace engine
