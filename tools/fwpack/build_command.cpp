// The manifest: a JSON object
//   { "product_id": 23073 or "0x5A21", "magic": true,
//     "extended_table": false,
//     "blocks": [ { "file": "bt.bin",
//                   "extended": { "type": 0, "version_check": true,
//                                 "version": [1, 2, 0, 0, 33], "file_name": "" } } ] }
// Block files are relative to the manifest's folder. "magic" defaults to true; the extended
// table is written when any block has "extended" or "extended_table" is true.
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <nlohmann/json.hpp>
#include <ostream>
#include <stdexcept>

#include "procedures/container_writer.hpp"
#include "fwpack.hpp"

namespace zr::fwpack {

namespace {

using json = nlohmann::json;

struct manifest_error : std::runtime_error {
  using std::runtime_error::runtime_error;
};

std::int64_t number(const json& v, const std::string& what, std::int64_t lo, std::int64_t hi) {
  std::int64_t n = 0;
  if (v.is_number_integer()) {
    n = v.get<std::int64_t>();
  } else if (v.is_string()) {
    const std::string s = v.get<std::string>();
    std::size_t used = 0;
    try {
      n = std::stoll(s, &used, 0);
    } catch (const std::exception&) {
      used = 0;
    }
    if (used == 0 || used != s.size()) throw manifest_error(what + ": not a number: \"" + s + "\"");
  } else {
    throw manifest_error(what + ": expected a number");
  }
  if (n < lo || n > hi) throw manifest_error(what + ": " + std::to_string(n) + " is out of range");
  return n;
}

std::string reason(int error) { return error != 0 ? std::string(": ") + std::strerror(error) : std::string(); }

std::vector<std::uint8_t> read_file(const std::filesystem::path& p) {
  std::error_code ec;
  if (std::filesystem::is_directory(p, ec)) throw manifest_error("cannot read " + p.string() + reason(EISDIR));
  errno = 0;
  std::ifstream in(p, std::ios::binary);
  if (!in) throw manifest_error("cannot read " + p.string() + reason(errno));
  try {
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  } catch (const std::ios_base::failure& e) {  // the stream library throws on a read error
    throw manifest_error("cannot read " + p.string() + ": " + e.code().message());
  }
}

// A misspelt key would otherwise be dropped without a word and its default written.
void only_keys(const json& object, std::initializer_list<const char*> keys, const std::string& where) {
  for (const auto& item : object.items()) {
    bool known = false;
    for (const char* k : keys) known = known || item.key() == k;
    if (!known) throw manifest_error(where + (where.empty() ? "" : ": ") + "unknown key \"" + item.key() + "\"");
  }
}

extended_info parse_extended(const json& x, const std::string& where) {
  if (!x.is_object()) throw manifest_error(where + ".extended: expected an object");
  only_keys(x, {"type", "version_check", "version", "file_name"}, where + ".extended");
  extended_info info;
  constexpr auto i32_min = std::numeric_limits<std::int32_t>::min();
  constexpr auto i32_max = std::numeric_limits<std::int32_t>::max();
  if (x.contains("type")) info.block_type = static_cast<std::int32_t>(number(x["type"], where + ".extended.type", i32_min, i32_max));
  if (x.contains("version_check")) {
    if (!x["version_check"].is_boolean()) throw manifest_error(where + ".extended.version_check: expected true or false");
    info.version_check = x["version_check"].get<bool>();
  }
  if (x.contains("version")) {
    const json& v = x["version"];
    if (!v.is_array() || v.size() != 5)
      throw manifest_error(where + ".extended.version: expected [major, minor, kind, third, build]");
    for (std::size_t k = 0; k < 5; ++k)
      info.version[k] = static_cast<std::int32_t>(number(v[k], where + ".extended.version", i32_min, i32_max));
  }
  if (x.contains("file_name")) {
    if (!x["file_name"].is_string()) throw manifest_error(where + ".extended.file_name: expected text");
    info.file_name = x["file_name"].get<std::string>();
    if (info.file_name.size() > kExtendedFileNameMax)
      throw manifest_error(where + ".extended.file_name: longer than " + std::to_string(kExtendedFileNameMax) + " bytes");
    if (info.file_name.find('\0') != std::string::npos) throw manifest_error(where + ".extended.file_name: contains a 0 byte");
  }
  return info;
}

container_spec parse_manifest(const std::filesystem::path& manifest_path) {
  std::error_code ec;
  if (std::filesystem::is_directory(manifest_path, ec))
    throw manifest_error("cannot read " + manifest_path.string() + reason(EISDIR));
  errno = 0;
  std::ifstream in(manifest_path);
  if (!in) throw manifest_error("cannot read " + manifest_path.string() + reason(errno));
  json m;
  try {
    m = json::parse(in);
  } catch (const json::parse_error& e) {
    throw manifest_error(manifest_path.string() + ": " + e.what());
  }
  if (!m.is_object()) throw manifest_error("the manifest must be a JSON object");
  only_keys(m, {"product_id", "magic", "extended_table", "blocks"}, "");
  if (!m.contains("product_id")) throw manifest_error("product_id is missing");
  if (!m.contains("blocks") || !m["blocks"].is_array()) throw manifest_error("blocks: expected an array");

  container_spec spec;
  // The updater reads the product ID as a non-negative int.
  spec.product_id = static_cast<std::uint32_t>(number(m["product_id"], "product_id", 0, 0x7FFFFFFF));
  if (m.contains("magic")) {
    if (!m["magic"].is_boolean()) throw manifest_error("magic: expected true or false");
    spec.with_magic = m["magic"].get<bool>();
  }
  if (m.contains("extended_table")) {
    if (!m["extended_table"].is_boolean()) throw manifest_error("extended_table: expected true or false");
    spec.force_extended_table = m["extended_table"].get<bool>();
  }
  const auto base = manifest_path.parent_path();
  std::size_t i = 0;
  for (const json& b : m["blocks"]) {
    const std::string where = "blocks[" + std::to_string(i++) + "]";
    if (!b.is_object() || !b.contains("file") || !b["file"].is_string()) throw manifest_error(where + ".file: expected a path");
    only_keys(b, {"file", "extended"}, where);
    block_spec block;
    block.bytes = read_file(base / b["file"].get<std::string>());
    if (b.contains("extended")) block.extended = parse_extended(b["extended"], where);
    spec.blocks.push_back(std::move(block));
  }
  return spec;
}

}  // namespace

int run_build(const std::string& manifest_path, const std::string& out_path, std::ostream& out, std::ostream& err) {
  container_spec spec;
  try {
    spec = parse_manifest(manifest_path);
  } catch (const std::exception& e) {
    err << "zr-fwpack: " << e.what() << '\n';
    return kExitFailure;
  }
  const std::vector<std::uint8_t> bytes = build_container(spec);
  if (bytes.empty()) {
    err << "zr-fwpack: the blocks do not fit in one container (4 GiB at most)\n";
    return kExitFailure;
  }
  // Written beside the target and renamed, so a failed write never leaves half a container.
  const std::filesystem::path target(out_path);
  std::filesystem::path temp = target;
  temp += ".partial";
  {
    errno = 0;
    std::ofstream f(temp, std::ios::binary | std::ios::trunc);
    const int open_error = f.is_open() ? 0 : errno;
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    f.close();
    if (!f) {
      const int error = open_error != 0 ? open_error : errno;
      std::error_code ec;
      std::filesystem::remove(temp, ec);
      err << "zr-fwpack: cannot write " << out_path << reason(error) << '\n';
      return kExitFailure;
    }
  }
  std::error_code ec;
  std::filesystem::rename(temp, target, ec);
  if (ec) {
    const std::string why = ec.message();
    std::filesystem::remove(temp, ec);
    err << "zr-fwpack: cannot write " << out_path << ": " << why << '\n';
    return kExitFailure;
  }
  // Valid as a local file, but the same bytes downloaded into memory are refused.
  if (spec.blocks.empty())
    err << "zr-fwpack: warning: " << out_path << " has no blocks; the updater accepts it only as a local file,"
        << " never downloaded\n";
  out << out_path << ": " << spec.blocks.size() << " block" << (spec.blocks.size() == 1 ? "" : "s") << ", "
      << bytes.size() << " bytes\n";
  return kExitOk;
}

}  // namespace zr::fwpack
