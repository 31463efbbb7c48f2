#include "libzip_member.h"

#include <algorithm>
#include <new>

#include "engine_block.h"

namespace engine {
namespace {

constexpr std::size_t kInputChunk = 64u << 10;

bool IsAes(zip_uint16_t method)
{
    return method == ZIP_EM_AES_128 || method == ZIP_EM_AES_192 || method == ZIP_EM_AES_256;
}

int OpenError(int zipError)
{
    return zipError == ZIP_ER_WRONGPASSWD ? ENGINE_ERR_WRONG_PASSWORD : ReadErrorFromZip(zipError);
}

// The member's encryption method (ZIP_EM_UNKNOWN when libzip cannot say) and its
// compression method as libzip reads it (the real one for AES members, whose header
// names the AES marker method instead).
struct Encryption {
    zip_uint16_t method = ZIP_EM_UNKNOWN;
    zip_int32_t compression = -1;
};

Encryption EncryptionOf(zip_t* archive, std::uint64_t index)
{
    zip_stat_t st;
    zip_stat_init(&st);
    Encryption out;
    if (zip_stat_index(archive, index, 0, &st) != 0) return out;
    if (st.valid & ZIP_STAT_ENCRYPTION_METHOD) out.method = st.encryption_method;
    if (st.valid & ZIP_STAT_COMP_METHOD) out.compression = st.comp_method;
    return out;
}

}  // namespace

bool LibzipMember::ReadsDecryptedStream(zip_t* archive, std::uint64_t index, const MemberFacts& facts)
{
    if (!facts.encrypted || facts.compressedSize == 0) return false;
    const Encryption encryption = EncryptionOf(archive, index);
    return IsAes(encryption.method) &&
           (encryption.compression == ZIP_CM_STORE || encryption.compression == ZIP_CM_DEFLATE);
}

Failure LibzipMember::Open(zip_t* archive, std::uint64_t index, const MemberFacts& facts, const char* password)
{
    Close();
    m_error = ENGINE_OK;
    m_cause = nullptr;
    m_size = facts.size;
    m_recordedCrc = facts.crc;
    m_done = 0;
    m_crc = static_cast<std::uint32_t>(crc32(0, nullptr, 0));
    if (!facts.encrypted) {
        m_file = zip_fopen_index(archive, index, 0);
        if (!m_file) return engine::Fail(ReadErrorFromZip(zip_error_code_zip(zip_get_error(archive))));
        m_mode = Mode::Whole;
        return Failure{};
    }
    if (!password) password = "";

    // libzip 1.7.3 leaks the member's reader (and with it the archive's) when it is
    // asked to open a member whose encryption it cannot undo (strong encryption, an
    // unknown method): refuse such a member before opening it.
    const Encryption encryption = EncryptionOf(archive, index);
    if (encryption.method == ZIP_EM_UNKNOWN || !zip_encryption_method_supported(encryption.method, 0))
        return engine::Fail(ENGINE_ERR_UNSUPPORTED);

    if (!ReadsDecryptedStream(archive, index, facts)) {
        m_file = zip_fopen_index_encrypted(archive, index, 0, password);
        if (!m_file) return engine::Fail(OpenError(zip_error_code_zip(zip_get_error(archive))));
        m_mode = Mode::Whole;
        return Failure{};
    }

    // A source over the whole member reads its stored form: decrypted, still
    // compressed. libzip takes the password from the archive's default only; the
    // decryption keeps its own copy (wiped when it is freed), so the default is
    // dropped again at once.
    if (zip_set_default_password(archive, password) != 0) return engine::Fail(ENGINE_ERR_MEMORY);
    m_source = zip_source_zip(archive, archive, index, 0, 0, 0);
    zip_set_default_password(archive, nullptr);
    if (!m_source) return engine::Fail(OpenError(zip_error_code_zip(zip_get_error(archive))));
    if (zip_source_open(m_source) != 0) {
        const int error = OpenError(zip_error_code_zip(zip_source_error(m_source)));
        zip_source_free(m_source);
        m_source = nullptr;
        return engine::Fail(error);
    }
    if (encryption.compression == ZIP_CM_STORE) {
        m_mode = Mode::Stored;
        return Failure{};
    }
    m_input.reset(new (std::nothrow) unsigned char[kInputChunk]);
    if (!m_input) {
        Close();
        return engine::Fail(ENGINE_ERR_MEMORY);
    }
    m_stream = z_stream{};
    if (inflateInit2(&m_stream, -MAX_WBITS) != Z_OK) {
        Close();
        return engine::Fail(ENGINE_ERR_MEMORY);
    }
    m_inflating = true;
    m_streamEnded = m_sourceEnded = false;
    m_mode = Mode::Deflated;
    return Failure{};
}

void LibzipMember::Close()
{
    if (m_file) zip_fclose(m_file);
    m_file = nullptr;
    if (m_source) {
        zip_source_close(m_source);
        zip_source_free(m_source);
    }
    m_source = nullptr;
    if (m_inflating) inflateEnd(&m_stream);
    m_inflating = false;
    m_mode = Mode::Closed;
}

std::int64_t LibzipMember::Fail(int error, const char* cause)
{
    m_error = error;
    m_cause = cause;
    return -1;
}

std::int64_t LibzipMember::FailFromZip(int zipError, const char* crcCause)
{
    const char* cause = zipError == ZIP_ER_CRC               ? crcCause
                        : zipError == ZIP_ER_COMPRESSED_DATA ? "damaged compressed data"
                                                             : nullptr;
    return Fail(ReadErrorFromZip(zipError), cause);
}

std::int64_t LibzipMember::Read(void* buffer, std::size_t size)
{
    if (m_error != ENGINE_OK) return -1;
    auto* out = static_cast<unsigned char*>(buffer);
    switch (m_mode) {
    case Mode::Closed: return Fail(ENGINE_ERR_INTERNAL);
    case Mode::Stored: return ReadStored(out, size);
    case Mode::Deflated: return ReadDeflated(out, size);
    case Mode::Whole: break;
    }
    const zip_int64_t got = zip_fread(m_file, out, size);
    if (got < 0) return FailFromZip(zip_error_code_zip(zip_file_get_error(m_file)), "CRC mismatch");
    // A member that yields more than its recorded size is damaged (libzip reads a
    // stored member to the end of its compressed size): stop before the excess.
    if (static_cast<std::uint64_t>(got) > m_size - m_done)
        return Fail(ENGINE_ERR_DATA, "its data is longer than its recorded size");
    m_done += static_cast<std::uint64_t>(got);
    if (got == 0) {
        // libzip reports a CRC mismatch when the member is closed, too.
        const int closed = zip_fclose(m_file);
        m_file = nullptr;
        m_mode = Mode::Closed;
        if (closed != 0) return FailFromZip(closed, "CRC mismatch");
        if (m_done != m_size) return Fail(ENGINE_ERR_DATA, "its data is shorter than its recorded size");
    }
    return got;
}

std::int64_t LibzipMember::ReadStored(unsigned char* buffer, std::size_t size)
{
    const zip_int64_t got = zip_source_read(m_source, buffer, size);
    if (got < 0) {
        const int code = zip_error_code_zip(zip_source_error(m_source));
        if (code != ZIP_ER_CRC || m_recordedCrc != 0) return FailFromZip(code, "authentication code or CRC mismatch");
        // A member without a CRC: the complaint is libzip's comparison with the empty
        // field if the source completed its CRC, which it does only after the
        // decryption below it ended with a matching authentication code.
        zip_stat_t st;
        if (zip_source_stat(m_source, &st) != 0 || !(st.valid & ZIP_STAT_CRC) || st.crc != m_crc ||
            m_done != m_size)
            return Fail(ENGINE_ERR_DATA, "authentication code mismatch");
        return Finish();
    }
    if (static_cast<std::uint64_t>(got) > m_size - m_done)
        return Fail(ENGINE_ERR_DATA, "its data is longer than its recorded size");
    m_done += static_cast<std::uint64_t>(got);
    m_crc = static_cast<std::uint32_t>(crc32_z(m_crc, buffer, static_cast<std::size_t>(got)));
    if (got == 0) return Finish();
    return got;
}

std::int64_t LibzipMember::ReadDeflated(unsigned char* buffer, std::size_t size)
{
    if (size == 0) return 0;
    for (;;) {
        if (m_streamEnded) {
            // The deflate stream is over; the rest of the decrypted data is read to
            // its end so that the decryption checks the authentication code. Bytes
            // after the stream's end are ignored, as other readers do.
            while (!m_sourceEnded) {
                const zip_int64_t got = zip_source_read(m_source, m_input.get(), kInputChunk);
                if (got < 0)
                    return FailFromZip(zip_error_code_zip(zip_source_error(m_source)),
                                       "authentication code or CRC mismatch");
                m_sourceEnded = got == 0;
            }
            return Finish();
        }
        if (m_stream.avail_in == 0 && !m_sourceEnded) {
            const zip_int64_t got = zip_source_read(m_source, m_input.get(), kInputChunk);
            if (got < 0)
                return FailFromZip(zip_error_code_zip(zip_source_error(m_source)),
                                   "authentication code or CRC mismatch");
            m_sourceEnded = got == 0;
            m_stream.next_in = m_input.get();
            m_stream.avail_in = static_cast<uInt>(got);
        }
        const std::size_t room =
            static_cast<std::size_t>(std::min<std::uint64_t>(size, std::min<std::uint64_t>(1u << 30, m_size - m_done)));
        // One byte of room beyond the recorded size shows a member that yields more.
        unsigned char spare;
        m_stream.next_out = room > 0 ? buffer : &spare;
        m_stream.avail_out = room > 0 ? static_cast<uInt>(room) : 1;
        const int status = inflate(&m_stream, Z_NO_FLUSH);
        if (status == Z_MEM_ERROR) return Fail(ENGINE_ERR_MEMORY);
        if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR)
            return Fail(ENGINE_ERR_DATA, "damaged compressed data");
        if (room == 0 && m_stream.avail_out == 0)
            return Fail(ENGINE_ERR_DATA, "its data is longer than its recorded size");
        const std::size_t got = room > 0 ? room - m_stream.avail_out : 0;
        if (status == Z_STREAM_END) m_streamEnded = true;
        if (got == 0 && !m_streamEnded && m_sourceEnded && m_stream.avail_in == 0)
            return Fail(ENGINE_ERR_DATA, "its compressed data ends early");
        if (got > 0) {
            m_done += got;
            m_crc = static_cast<std::uint32_t>(crc32_z(m_crc, buffer, got));
            return static_cast<std::int64_t>(got);
        }
    }
}

// The member has ended: its size and, where it has one, its CRC must match.
std::int64_t LibzipMember::Finish()
{
    if (m_done != m_size) return Fail(ENGINE_ERR_DATA, "its data is shorter than its recorded size");
    if (m_recordedCrc != 0 && m_crc != m_recordedCrc) return Fail(ENGINE_ERR_DATA, "CRC mismatch");
    Close();
    return 0;
}

}  // namespace engine
