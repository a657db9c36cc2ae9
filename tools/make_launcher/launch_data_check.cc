// The checks that make_launcher runs before it writes a copy.
#include "tools/make_launcher/launch_data_check.h"

#include <algorithm>
#include <map>

#include "launcher/image_layout.h"
#include "launcher/launch_data_format.h"
#include "launcher/util/message_format.h"
#include "src/main/cpp/util/path_forms.h"
#include "src/main/cpp/util/strings.h"

namespace kelvo {
namespace tools {

namespace {

using launcher::LaunchDataKey;

// Starts at the highest byte, so the lowest is shifted in last: 80 00 00 00 gives 0x80. The caller
// makes sure that four bytes exist at `offset`.
uint32_t ReadLittleEndian32(const std::string& bytes, size_t offset) {
  uint32_t value = 0;
  for (size_t i = 4; i > 0; --i) {
    value = (value << 8) | static_cast<unsigned char>(bytes[offset + i - 1]);
  }
  return value;
}

// The DOS header's "MZ", its pointer to the PE header (e_lfanew, at 0x3C),
// and the "PE\0\0" signature there.
bool IsWindowsExecutable(const std::string& bytes) {
  constexpr size_t kPeHeaderPointer = 0x3C;
  // At least 64 bytes, so that the four-byte pointer at 0x3C can be read whole.
  if (bytes.size() < kPeHeaderPointer + 4 || bytes.compare(0, 2, "MZ") != 0) {
    return false;
  }
  // Held in 64 bits so that adding 4 cannot wrap: a pointer of 0xFFFFFFFC would otherwise give 0
  // and pass the size check.
  const uint64_t pe_header = ReadLittleEndian32(bytes, kPeHeaderPointer);
  return pe_header + 4 <= bytes.size() &&
         bytes.compare(static_cast<size_t>(pe_header), 4,
                       std::string("PE\0\0", 4)) == 0;
}

// "one of A, B, C" for a key's value set.
std::string OneOf(const char* values) {
  std::string text = "one of ";
  const std::vector<std::string> list = launcher::ValueList(values);
  for (size_t i = 0; i < list.size(); ++i) {
    if (i > 0) text += ", ";
    text += list[i];
  }
  return text;
}

std::string RefusedValueMessage(const std::string& record,
                                const LaunchDataKey& key) {
  return EchoedText(record) + ": the value must be " + OneOf(key.values);
}

std::string AsciiLower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// Levenshtein distance in a single row: after round i, row[j] is the cost of turning the first i
// characters of `a` into the first j of `b`. "knd" to "kind" gives 1.
size_t EditDistance(const std::string& a, const std::string& b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    // The previous round's row[j - 1], saved because the inner loop has already overwritten it by
    // the time a substitution needs it.
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1,
                         diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

std::string UnknownKeyMessage(const std::string& key) {
  const std::string nearest = NearestKnownKey(key);
  if (!nearest.empty()) {
    return "unknown key \"" + EchoedText(key) + "\" (did you mean " +
           nearest + "?)";
  }
  return "unknown key \"" + EchoedText(key) +
         "\" (make_launcher --help lists the keys)";
}

// Whether a key's value is a path that the launcher converts, or a list of
// them (the class path).
bool IsPathKey(const std::string& name) {
  return name == "python_bin_path" || name == "bash_bin_path" ||
         name == "java_bin_path" || name == "jar_bin_path";
}

// The first control character of `value` (C0, DEL, or C1 as UTF-8), other
// than a tab where `tab_allowed`; npos when there is none.
size_t FirstControlCharacter(const std::string& value, bool tab_allowed) {
  for (size_t i = 0; i < value.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(value[i]);
    if ((c < 0x20 && !(c == '\t' && tab_allowed)) || c == 0x7F) return i;
    if (c == 0xC2 && i + 1 < value.size() &&
        static_cast<unsigned char>(value[i + 1]) >= 0x80 &&
        static_cast<unsigned char>(value[i + 1]) <= 0x9F) {
      return i;
    }
  }
  return std::string::npos;
}

// Why the launcher would refuse the path `path` at run time, and what
// works instead; "" when it takes the path.
std::string PathRefusal(const std::string& path, const LaunchDataKey& key) {
  const char* reason =
      trune_util::PathFormRejection(trune_util::DecodeUtf8(path.c_str()));
  if (reason == nullptr) return std::string();
  return std::string(": ") + reason +
         " when the launcher runs; give a runfiles path (such as " +
         key.example + ") or a Windows path with a drive (C:\\...)";
}

// Why the launcher would refuse `value` of `key` only when it runs, with
// what works instead; "" when nothing would.
std::string RunTimeRefusal(const LaunchDataKey& key, const std::string& value,
                           unsigned kind) {
  const std::string name = key.name;
  const std::string record = EchoedText(name + "=" + value);
  // Tabs separate the JVM flags.
  if (FirstControlCharacter(value, name == "jvm_flags") != std::string::npos) {
    return record +
           ": the value holds a control character, which no launcher "
           "value can; give it on one line without them";
  }
  if (IsPathKey(name)) {
    const std::string refusal = PathRefusal(value, key);
    if (!refusal.empty()) return record + refusal;
  }
  if (name == "classpath") {
    for (size_t start = 0; start <= value.size();) {
      const size_t end = std::min(value.find(';', start), value.size());
      const std::string entry = value.substr(start, end - start);
      const std::string refusal = PathRefusal(entry, key);
      if (!refusal.empty()) {
        return "classpath entry " + EchoedText(entry) + refusal;
      }
      start = end + 1;
    }
  }
  if (kind == launcher::kJavaKind && name == "workspace_name" &&
      value.empty()) {
    return "workspace_name is empty: a Java launcher looks up its class "
           "path under it (\"Rlocation failed on /lib/app.jar\"); give "
           "the workspace name";
  }
  if (name == "java_bin_path" && (value == "java" || value == "java.exe")) {
    return record +
           ": a Java launcher does not look for a JVM by its bare name; "
           "give a runfiles path (such as " + key.example +
           ") or an absolute path";
  }
  return std::string();
}

}  // namespace

LaunchDataPlace FindLaunchData(const std::string& bytes) {
  const launcher::MemoryBytes file(bytes.data(), bytes.size());
  LaunchDataPlace place;
  place.end = launcher::LaunchDataEnd(
      launcher::ReadImageLayout(file, bytes.size()), file, bytes.size());
  if (place.end >= launcher::kLaunchDataTrailerSize) {
    place.length = launcher::DecodeLaunchDataTrailer(
        reinterpret_cast<const unsigned char*>(bytes.data()) + place.end -
        launcher::kLaunchDataTrailerSize);
  }
  return place;
}

LauncherImage InspectLauncherImage(const std::string& bytes) {
  LauncherImage image;
  image.is_executable = IsWindowsExecutable(bytes);
  image.bare_size = bytes.size();
  if (!image.is_executable) return image;
  const launcher::MemoryBytes file(bytes.data(), bytes.size());
  const launcher::ImageLayout layout =
      launcher::ReadImageLayout(file, bytes.size());
  if (launcher::CertificateTableEndsFile(layout, bytes.size())) {
    image.bare_size = layout.certificate_offset;
  }
  const LaunchDataPlace place = FindLaunchData(bytes);
  const uint64_t room = place.end - launcher::kLaunchDataTrailerSize;
  if (place.length != 0 && place.length <= room) {
    // Data that the launcher would read and start from; trailing bytes of
    // another kind are the image's own.
    const uint64_t start = room - place.length;
    std::vector<launcher::LaunchRecord> records;
    std::string bad_record;
    if (launcher::SplitLaunchRecords(
            bytes.data() + start, static_cast<int64_t>(place.length),
            &records, &bad_record) == launcher::LaunchRecordError::kNone) {
      for (const launcher::LaunchRecord& record : records) {
        if (record.key == launcher::kLaunchDataKeys[0].name) {
          image.bare_size = start;
          image.carries_launch_data = true;
        }
      }
    }
  }
  // Zeros after the image's end are a signature's padding, or what removing
  // a signature leaves: the launch data begin at the image's end.
  if (layout.is_executable && image.bare_size > layout.image_end &&
      bytes.find_first_not_of('\0', layout.image_end) >= image.bare_size) {
    image.bare_size = layout.image_end;
  }
  if (layout.is_executable && layout.certificate_size != 0 &&
      layout.certificate_offset >= image.bare_size) {
    image.certificate_entry_at = layout.certificate_entry_at;
    image.checksum_at = layout.checksum_at;
  }
  return image;
}

std::string BareLauncher(std::string bytes, const LauncherImage& image) {
  bytes.resize(static_cast<size_t>(image.bare_size));
  if (image.certificate_entry_at != 0) {
    bytes.replace(static_cast<size_t>(image.certificate_entry_at), 8, 8, '\0');
    bytes.replace(static_cast<size_t>(image.checksum_at), 4, 4, '\0');
  }
  return bytes;
}

// For an 11-character name such as binary_type the limit is 3 edits; names under 9 characters keep
// the minimum of 2. On a tie the earlier table entry wins.
std::string NearestKnownKey(const std::string& key) {
  const std::string lower = AsciiLower(key);
  std::string nearest;
  size_t best = 0;
  for (size_t i = 0; i < launcher::kLaunchDataKeyCount; ++i) {
    const std::string name = launcher::kLaunchDataKeys[i].name;
    const size_t distance = EditDistance(lower, name);
    // A misspelling changes a few characters, not a third of the name.
    if (distance <= std::max<size_t>(2, name.size() / 3) &&
        (nearest.empty() || distance < best)) {
      nearest = name;
      best = distance;
    }
  }
  return nearest;
}

std::string EchoedText(const std::string& bytes) {
  std::string text;
  trune_util::AppendUtf8(launcher::EchoText(bytes, launcher::kEchoUncut),
                         &text);
  return text;
}

bool CheckLaunchDataKeys(const std::vector<std::string>& records,
                         std::string* error, RecordCheck check) {
  const bool writing = check == RecordCheck::kForWriting;
  // Unknown keys first: a misspelt binary_type is better named as such
  // than reported missing.
  std::map<std::string, std::string> values;
  for (const std::string& record : records) {
    const std::string key_name = launcher::KeyOfRecord(record);
    if (writing && launcher::FindLaunchDataKey(key_name) == nullptr) {
      *error = UnknownKeyMessage(key_name);
      return false;
    }
    values[key_name] = record.substr(key_name.size() + 1);
  }
  const LaunchDataKey& kind_key = launcher::kLaunchDataKeys[0];
  const auto kind_record = values.find(kind_key.name);
  if (kind_record == values.end()) {
    *error = std::string("no ") + kind_key.name + " record; it must be " +
             OneOf(kind_key.values);
    return false;
  }
  const unsigned kind = launcher::LauncherKindOfValue(kind_record->second);
  if (kind == 0) {
    *error = RefusedValueMessage(
        std::string(kind_key.name) + "=" + kind_record->second, kind_key);
    return false;
  }
  const std::string kind_name = launcher::LauncherKindValue(kind);
  // In the order given, so that the first fault is the one reported.
  for (const std::string& record : records) {
    const std::string key_name = launcher::KeyOfRecord(record);
    const LaunchDataKey* key = launcher::FindLaunchDataKey(key_name);
    if (key == nullptr || (!writing && (key->read_by & kind) == 0)) continue;
    if (writing && !launcher::IsAcceptedValue(*key, values[key_name])) {
      *error = RefusedValueMessage(record, *key);
      return false;
    }
    if ((key->read_by & kind) == 0) {
      *error = key_name + " is not read by a " + kind_name + " launcher";
      return false;
    }
    const std::string refusal = RunTimeRefusal(*key, values[key_name], kind);
    if (!refusal.empty()) {
      *error = refusal;
      return false;
    }
  }
  std::string missing;
  for (size_t i = 0; i < launcher::kLaunchDataKeyCount; ++i) {
    const LaunchDataKey& key = launcher::kLaunchDataKeys[i];
    if ((key.required_by & kind) != 0 && values.count(key.name) == 0) {
      missing += missing.empty() ? "" : ", ";
      missing += key.name;
    }
  }
  if (!missing.empty()) {
    *error = "a " + kind_name + " launcher needs " + missing;
    return false;
  }
  return true;
}

}  // namespace tools
}  // namespace kelvo
