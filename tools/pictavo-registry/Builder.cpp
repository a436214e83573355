/*
 * Builds a thumbnail registry file from the pictures of one folder and lists an existing registry.
 * BuildRegistry scans the folder with the picture filter and sorts the names. It runs each picture
 * through DecodePicture, FitPicture and EncodePicture and appends each entry to one byte vector.
 * Only after the last entry does it append the marker and the offset table, and WriteInPlace then
 * puts the whole vector on disk at once. ListRegistry maps a regular file and hands the bytes to
 * CThumbnailRegistry; when that refuses them, RejectionReason explains the refusal from the same
 * bytes.
 */
#include "tools/pictavo-registry/Builder.h"

#include "app/ThumbnailRegistry.h"
#include "foundation/errors/TException.h"
#include "foundation/files/TFolderScanner.h"
#include "foundation/files/TMappedFile.h"
#include "foundation/text/TNarrowString.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// Extensions that the scan keeps; other files in the folder get no entry.
constexpr const char16_t* kPictureFilter =
    u"*.BMP|*.JPG|*.JPEG|*.TIFF|*.TIF|*.EMF|*.WMF|*.PNG|*.PSD|*.PCX|*.TGA|*.WBMP";
// The first 16 bytes of a registry are not read by the viewer; they name the file's maker.
constexpr char kSignature[16] = {'P', 'i', 'c', 't', 'a', 'v', 'o', ' ',
                                 'r', 'e', 'g', 'i', 's', 't', 'r', 'y'};
// Offsets are 32-bit and the viewer reads them as signed sizes.
constexpr std::uint64_t kMaxRegistryBytes = 0x7FFFFFFF;

// Appends v little-endian, lowest byte first: 0x01020304 becomes 04 03 02 01.
void Put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>((v >> (8 * i)) & 0xFF));
}

// Converts a TString to a std::string through TNarrowString, for log lines and for the paths
// handed to DecodePicture.
std::string Utf8(const TString& text) { return std::string(TNarrowString(text).View()); }

// Writes all bytes to a new file in the target's folder, then renames it over the target.
bool WriteInPlace(const std::string& target, const std::vector<std::uint8_t>& bytes,
                  std::string* error) {
  // 'reg.dat' has no slash and uses '.'; '/reg.dat' cuts to an empty string, which the next line
  // maps to '/'. The temporary file has to live in the target's folder so that the rename does not
  // cross file systems.
  std::string folder = target.find('/') == std::string::npos
                           ? std::string(".")
                           : target.substr(0, target.find_last_of('/'));
  if (folder.empty()) folder = "/";
  std::string pattern = folder + "/.ThumbnailRegistry.XXXXXX";
  // mkstemp replaces the XXXXXX in place, so it needs a writable, NUL-terminated copy; the chosen
  // name is later read back from that copy.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back(0);
  int fd = mkstemp(name.data());
  if (fd < 0) {
    *error = std::string("cannot create a file in ") + folder + ": " + std::strerror(errno);
    return false;
  }
  std::size_t done = 0;
  // write may store fewer bytes than asked, so the loop resumes from where it stopped. It retries
  // on EINTR and gives up on any other error or a zero result, which leaves done short.
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  // mkstemp creates the file readable by its owner only, and 0644 opens it to others. fsync puts
  // the data on disk before the rename makes it the target.
  bool ok = done == bytes.size() && fchmod(fd, 0644) == 0 && fsync(fd) == 0;
  // Saved before close, which can change errno, so the message names the first failure.
  int writeError = errno;
  if (close(fd) != 0) ok = false;
  // rename replaces the target in one step. On any failure the temporary file is removed and the
  // old target is left as it was.
  if (!ok || rename(name.data(), target.c_str()) != 0) {
    *error = std::string("cannot write ") + target + ": " + std::strerror(ok ? errno : writeError);
    unlink(name.data());
    return false;
  }
  return true;
}

// Why the viewer would refuse this registry, for the user.
std::string RejectionReason(const std::uint8_t* bytes, std::uint64_t size) {
  // Called only after CThumbnailRegistry::Open has refused the bytes. It reads the count at offset
  // 16 and the thumbnail edge at offset 20, then looks for a trailer at the end: the marker
  // followed by one 32-bit offset per entry.
  if (bytes == nullptr || size < CThumbnailRegistry::kHeaderSize + 4) return "too short for a registry";
  auto read32 = [&](std::uint64_t at) {
    return std::uint32_t{bytes[at]} | (std::uint32_t{bytes[at + 1]} << 8) |
           (std::uint32_t{bytes[at + 2]} << 16) | (std::uint32_t{bytes[at + 3]} << 24);
  };
  // The count is read as signed, so a stored value of 0x80000000 or more comes out negative and is
  // reported as such.
  auto count = static_cast<std::int32_t>(read32(16));
  auto edge = static_cast<std::int32_t>(read32(20));
  if (count < 0) return "negative entry count";
  // The trailer is the marker plus the offsets, so 3 entries need 4*3+4 = 16 bytes. It is computed
  // in 64 bits so that a huge count cannot wrap.
  std::uint64_t trailer = 4 * std::uint64_t(count) + 4;
  if (trailer > size - CThumbnailRegistry::kHeaderSize) return "entry count does not fit the file";
  // The marker sits at the start of the trailer; with a size of 100 and 3 entries it is read at
  // offset 84.
  if (read32(size - trailer) != CThumbnailRegistry::kMarker) return "wrong marker";
  if (edge < 1 || edge > CThumbnailRegistry::kMaxThumbnailSize) return "thumbnail size out of range";
  // Reached only when every check above passes, so the fault must lie in the entries themselves.
  return "an entry's offset, name or thumbnail lies outside the file";
}

}  // namespace

int BuildRegistry(const BuildOptions& options, std::FILE* log) {
  // Made absolute against the current folder, so the default output path built from it is absolute
  // too.
  TPath folder(options.folder.c_str());
  folder.MakeAbsolute(PathBaseCurrent);
  if (!Exists(folder, ExistsFolder)) {
    std::fprintf(log, "pictavo-registry: %s is not a folder\n", options.folder.c_str());
    return 1;
  }
  TItemList pictures(true);
  ScanFiles(pictures, folder, false, kPictureFilter);
  // The entry order, and so each entry's index, follows this sort.
  pictures.Sort();

  std::vector<std::uint8_t> bytes(kSignature, kSignature + sizeof kSignature);
  // The count and the edge are written before the entries; the count is already known from the
  // scan, so nothing has to be patched later.
  Put32(bytes, static_cast<std::uint32_t>(pictures.Count()));
  Put32(bytes, static_cast<std::uint32_t>(options.edge));
  std::vector<std::uint32_t> offsets;
  int total = pictures.Count();
  int done = 0;
  int without = 0;
  // Every picture gets an entry, even one that fails to decode or encode; its thumbnail size is
  // then 0.
  for (TRootObject* item = pictures.First(); item != nullptr; item = item->Next()) {
    const TPath& path = *static_cast<TPath*>(item);
    std::string name = Utf8(path.GetName(true));
    ++done;
    std::fprintf(log, "[%d/%d] %s\n", done, total, name.c_str());
    Picture picture;
    std::string reason;
    std::vector<std::uint8_t> thumbnail;
    if (DecodePicture(Utf8(path.Text()), &picture, &reason)) {
      thumbnail = EncodePicture(FitPicture(picture, options.edge), options.format);
      // Decoding succeeded, but the encoder returned nothing.
      if (thumbnail.empty()) reason = "could not be encoded";
    }
    if (thumbnail.empty()) {
      ++without;
      std::fprintf(log, "  %s %s: no thumbnail\n", name.c_str(), reason.c_str());
    }
    // Names are capped at 0x7FFF so that the 2-byte length keeps its top bit clear. The size test
    // adds this entry (2-byte length, name, NUL, 4-byte size, thumbnail) to a trailer sized for
    // all total entries plus the marker, all before anything is appended, so no offset past
    // kMaxRegistryBytes is ever written.
    if (name.size() > 0x7FFF ||
        bytes.size() + 2 + name.size() + 5 + thumbnail.size() + 4 * std::size_t(total) + 4 > kMaxRegistryBytes) {
      std::fprintf(log, "pictavo-registry: the registry would be too large at %s\n", name.c_str());
      return 1;
    }
    // The offset points at the entry's 2-byte name length and is counted from the start of the
    // file, signature included.
    offsets.push_back(static_cast<std::uint32_t>(bytes.size()));
    bytes.push_back(static_cast<std::uint8_t>(name.size() & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>((name.size() >> 8) & 0xFF));
    bytes.insert(bytes.end(), name.begin(), name.end());
    // The NUL after the name and the 4-byte size that follows make up the 5 bytes in the size
    // test.
    bytes.push_back(0);
    Put32(bytes, static_cast<std::uint32_t>(thumbnail.size()));
    bytes.insert(bytes.end(), thumbnail.begin(), thumbnail.end());
  }
  // The trailer holds the marker, then one offset per entry in sort order; RejectionReason finds
  // it by counting back from the end of the file.
  Put32(bytes, CThumbnailRegistry::kMarker);
  for (std::uint32_t offset : offsets) Put32(bytes, offset);

  // Without --out, the registry is written into the scanned folder itself.
  std::string target = options.output.empty()
                           ? Utf8(TPath(folder.Chars(), "ThumbnailRegistry.dat").Text())
                           : options.output;
  std::string error;
  // The log names the file and the system error text.
  if (!WriteInPlace(target, bytes, &error)) {
    std::fprintf(log, "pictavo-registry: %s\n", error.c_str());
    return 1;
  }
  std::fprintf(log, "pictavo-registry: wrote %s: %d pictures, %d without thumbnail, %zu bytes\n",
               target.c_str(), total, without, bytes.size());
  return 0;
}

int ListRegistry(const std::string& file, std::FILE* out, std::FILE* log) {
  // Mapping a pipe would wait for a writer, and a device or a folder holds no registry.
  struct stat info {};
  // stat follows symlinks, so a link to a regular file is accepted and a link to a pipe is not.
  if (stat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
    std::fprintf(log, "pictavo-registry: %s cannot be opened\n", file.c_str());
    return 1;
  }
  try {
    // TException thrown while mapping or reading is caught below and reported as a rejection.
    TMappedFile mapping(TPath(file.c_str()), OpenRead | RandomAccess, true);
    CThumbnailRegistry registry;
    const auto* bytes = static_cast<const std::uint8_t*>(mapping.BaseAddress());
    // Open receives the mapped bytes and their size; on refusal, the same bytes are examined again
    // for a reason.
    if (!registry.Open(bytes, mapping.ViewSize())) {
      std::fprintf(log, "pictavo-registry: %s is rejected: %s\n", file.c_str(),
                   RejectionReason(bytes, mapping.ViewSize()).c_str());
      return 1;
    }
    std::fprintf(out, "entries: %d\nthumbnail size: %d\n", registry.GetCount(),
                 registry.GetThumbnailSize());
    for (std::int32_t i = 0; i < registry.GetCount(); ++i) {
      CThumbnailRegistry::Entry entry = registry.GetEntry(i);
      // The name is printed by its length through %.*s, so it does not need to end in a NUL.
      std::fprintf(out, "%d\t%.*s\t%u\n", i, static_cast<int>(entry.name.size()), entry.name.data(),
                   entry.thumbnailSize);
    }
    return 0;
  } catch (const TException& e) {
    std::fprintf(log, "pictavo-registry: %s is rejected: %s\n", file.c_str(), e.Message());
    return 1;
  }
}
