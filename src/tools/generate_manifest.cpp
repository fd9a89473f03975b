// Build-time generator: reads manifest/ and the built page (dist/) and writes one C++ source
// holding the whole application manifest as constant data: the Brotli-compressed asset table
// with its perfect hash, the script hashes, the policy text, the resolved grant and the
// default window icon. The host parses, compresses and hashes nothing at start-up.
//
// usage: generate_manifest --manifest M.json --permissions P.json --dist DIR --out FILE.cpp
//                          [--test-build] [--symbol NAME] [--summary]
#include <brotli/encode.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "assets/key_hash.h"
#include "assets/policy.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + p.string());
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string cxxString(std::string_view s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7f) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

std::string sv(std::string_view s) { return "std::string_view{" + cxxString(s) + ", " + std::to_string(s.size()) + "}"; }

std::string bytesArray(const std::string& name, std::string_view data) {
  std::string out = "alignas(16) const unsigned char " + name + "[" + std::to_string(std::max<size_t>(data.size(), 1)) + "] = {";
  for (size_t i = 0; i < data.size(); ++i) {
    if (i % 24 == 0) out += "\n  ";
    out += std::to_string(static_cast<unsigned char>(data[i]));
    out += ',';
  }
  if (data.empty()) out += "0";
  return out + "\n};\n";
}

std::string svArray(const std::string& name, const std::vector<std::string>& items) {
  std::string out = "const std::string_view " + name + "[" + std::to_string(std::max<size_t>(items.size(), 1)) + "] = {";
  for (auto& s : items) out += "\n  " + sv(s) + ",";
  if (items.empty()) out += "{}";
  return out + "\n};\n";
}

std::string spanOf(const std::string& name, size_t n) {
  return "std::span(" + name + ", " + std::to_string(n) + ")";
}

std::string brotli(std::string_view in, BrotliEncoderMode mode) {
  size_t outSize = BrotliEncoderMaxCompressedSize(in.size());
  if (outSize == 0) outSize = 16;
  std::string out(outSize, '\0');
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_MAX_WINDOW_BITS, mode, in.size(),
                             reinterpret_cast<const uint8_t*>(in.data()), &outSize,
                             reinterpret_cast<uint8_t*>(out.data())))
    throw std::runtime_error("brotli compression failed");
  out.resize(outSize);
  return out;
}

// Decodes an 8-bit, non-interlaced RGBA PNG (what the brand picture is) into rows of RGBA.
std::vector<unsigned char> decodeRgbaPng(const std::string& png, unsigned& w, unsigned& h) {
  auto be32 = [&](size_t at) {
    return (unsigned(static_cast<unsigned char>(png[at])) << 24) | (unsigned(static_cast<unsigned char>(png[at + 1])) << 16) |
           (unsigned(static_cast<unsigned char>(png[at + 2])) << 8) | unsigned(static_cast<unsigned char>(png[at + 3]));
  };
  if (png.size() < 33 || png.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) throw std::runtime_error("window icon: not a PNG");
  std::string idat;
  size_t at = 8;
  while (at + 8 <= png.size()) {
    unsigned len = be32(at);
    std::string type = png.substr(at + 4, 4);
    if (type == "IHDR") {
      w = be32(at + 8);
      h = be32(at + 12);
      if (png[at + 16] != 8 || png[at + 17] != 6 || png[at + 20] != 0)
        throw std::runtime_error("window icon: only 8-bit non-interlaced RGBA PNG is supported");
    } else if (type == "IDAT") {
      idat += png.substr(at + 8, len);
    } else if (type == "IEND") {
      break;
    }
    at += 12 + len;
  }
  const size_t stride = size_t(w) * 4;
  std::vector<unsigned char> raw((stride + 1) * h);
  uLongf rawLen = raw.size();
  if (uncompress(raw.data(), &rawLen, reinterpret_cast<const Bytef*>(idat.data()), idat.size()) != Z_OK || rawLen != raw.size())
    throw std::runtime_error("window icon: bad image data");
  std::vector<unsigned char> out(stride * h);
  for (unsigned y = 0; y < h; ++y) {
    unsigned char filter = raw[y * (stride + 1)];
    const unsigned char* src = &raw[y * (stride + 1) + 1];
    unsigned char* row = &out[y * stride];
    const unsigned char* prev = y ? &out[(y - 1) * stride] : nullptr;
    for (size_t x = 0; x < stride; ++x) {
      int a = x >= 4 ? row[x - 4] : 0, b = prev ? prev[x] : 0, c = (prev && x >= 4) ? prev[x - 4] : 0;
      int v = src[x];
      switch (filter) {
        case 0: break;
        case 1: v += a; break;
        case 2: v += b; break;
        case 3: v += (a + b) / 2; break;
        case 4: {
          int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
          v += (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
          break;
        }
        default: throw std::runtime_error("window icon: bad PNG filter");
      }
      row[x] = static_cast<unsigned char>(v);
    }
  }
  return out;
}

// Box filter with alpha-weighted colour, so the straight-alpha result has no dark fringes.
std::string downscaleRgba(const std::vector<unsigned char>& src, unsigned w, unsigned h, unsigned size) {
  std::string out(size_t(size) * size * 4, '\0');
  for (unsigned y = 0; y < size; ++y)
    for (unsigned x = 0; x < size; ++x) {
      unsigned x0 = x * w / size, x1 = (x + 1) * w / size, y0 = y * h / size, y1 = (y + 1) * h / size;
      double acc[4] = {0, 0, 0, 0};
      for (unsigned sy = y0; sy < y1; ++sy)
        for (unsigned sx = x0; sx < x1; ++sx) {
          const unsigned char* p = &src[(size_t(sy) * w + sx) * 4];
          for (int k = 0; k < 3; ++k) acc[k] += double(p[k]) * p[3];
          acc[3] += p[3];
        }
      double n = double(x1 - x0) * (y1 - y0);
      unsigned char* q = reinterpret_cast<unsigned char*>(&out[(size_t(y) * size + x) * 4]);
      for (int k = 0; k < 3; ++k) q[k] = acc[3] > 0 ? static_cast<unsigned char>(acc[k] / acc[3] + 0.5) : 0;
      q[3] = static_cast<unsigned char>(acc[3] / n + 0.5);
    }
  return out;
}

struct Asset {
  std::string key, data, stored;
  std::vector<std::string> pageScripts, pageStyles;
  std::string policy;
};

void scanInline(const std::string& html, std::vector<std::string>& scripts, std::vector<std::string>& styles) {
  static const std::regex script(R"(<script\b([^>]*)>([\s\S]*?)</script\s*>)", std::regex::icase);
  static const std::regex style(R"(<style\b[^>]*>([\s\S]*?)</style\s*>)", std::regex::icase);
  static const std::regex srcAttr(R"(\bsrc\s*=)", std::regex::icase);
  for (std::sregex_iterator it(html.begin(), html.end(), script), end; it != end; ++it) {
    if (std::regex_search((*it)[1].str(), srcAttr)) continue;
    if ((*it)[2].length() == 0) continue;
    scripts.push_back(kelvado::cspHashSource((*it)[2].str()));
  }
  for (std::sregex_iterator it(html.begin(), html.end(), style), end; it != end; ++it)
    if ((*it)[1].length()) styles.push_back(kelvado::cspHashSource((*it)[1].str()));
}

bool endsWith(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

}  // namespace

int main(int argc, char** argv) try {
  std::string manifestPath, permissionsPath, distPath, outPath, symbol = "kManifest";
  bool testBuild = false, summary = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto next = [&]() -> std::string {
      if (i + 1 >= argc) throw std::runtime_error("missing value for " + a);
      return argv[++i];
    };
    if (a == "--manifest") manifestPath = next();
    else if (a == "--permissions") permissionsPath = next();
    else if (a == "--dist") distPath = next();
    else if (a == "--out") outPath = next();
    else if (a == "--symbol") symbol = next();
    else if (a == "--test-build") testBuild = true;
    else if (a == "--summary") summary = true;
    else throw std::runtime_error("unknown argument " + a);
  }
  const json m = json::parse(readFile(manifestPath));
  const json perms = json::parse(readFile(permissionsPath));
  const fs::path manifestDir = fs::path(manifestPath).parent_path();

  // Assets: every file of dist/, whatever the page build named it.
  std::vector<Asset> assets;
  for (auto& e : fs::recursive_directory_iterator(distPath)) {
    if (!e.is_regular_file()) continue;
    Asset a;
    a.key = "/" + fs::relative(e.path(), distPath).generic_string();
    a.data = readFile(e.path());
    bool text = endsWith(a.key, ".js") || endsWith(a.key, ".css") || endsWith(a.key, ".html") || endsWith(a.key, ".json") || endsWith(a.key, ".svg");
    a.stored = brotli(a.data, text ? BROTLI_MODE_TEXT : BROTLI_MODE_GENERIC);
    if (endsWith(a.key, ".html")) scanInline(a.data, a.pageScripts, a.pageStyles);
    assets.push_back(std::move(a));
  }
  if (assets.empty()) throw std::runtime_error("no assets in " + distPath);
  std::sort(assets.begin(), assets.end(), [](const Asset& x, const Asset& y) { return x.key < y.key; });
  std::vector<std::string> globalHashes;
  for (auto& a : assets)
    if (endsWith(a.key, ".js") || endsWith(a.key, ".mjs")) globalHashes.push_back(kelvado::cspHashSource(a.data));

  // Perfect hash: the smallest power-of-two table (at least twice the keys) with a seed that
  // puts every key in its own slot.
  uint32_t mask = 7, seed = 0;
  std::vector<int32_t> slots;
  for (bool found = false; !found; mask = mask * 2 + 1) {
    if (mask < assets.size() * 2) continue;
    for (seed = 1; seed < 100000 && !found; ++seed) {
      slots.assign(mask + 1, -1);
      found = true;
      for (size_t i = 0; i < assets.size() && found; ++i) {
        auto s = kelvado::keyHash(assets[i].key, seed) & mask;
        if (slots[s] >= 0) found = false;
        else slots[s] = static_cast<int32_t>(i);
      }
    }
    if (found) {
      --seed;
      break;
    }
  }

  // Policy.
  const json& csp = m["app"]["security"]["csp"];
  std::vector<std::vector<std::string>> directives;
  for (auto& d : csp) directives.push_back(d.get<std::vector<std::string>>());
  // Test builds add sources for the loopback stand-ins (the Live socket's ws:// among them,
  // which no http:// source admits) to the directives they name; a release build never does.
  if (testBuild && m.contains("testBuild") && m["testBuild"].contains("csp"))
    for (auto& [name, sources] : m["testBuild"]["csp"].items())
      for (auto& d : directives)
        if (d[0] == name)
          for (auto& src : sources) d.push_back(src.get<std::string>());
  std::vector<std::vector<std::string_view>> dirSources(directives.size());
  std::vector<kelvado::gen::CspDirective> dirs;
  for (size_t i = 0; i < directives.size(); ++i) {
    for (size_t k = 1; k < directives[i].size(); ++k) dirSources[i].push_back(directives[i][k]);
    dirs.push_back({directives[i][0], dirSources[i]});
  }
  std::vector<std::string_view> globalHashViews(globalHashes.begin(), globalHashes.end());
  const std::string policyText = kelvado::composePolicy(dirs, {}, {});
  for (auto& a : assets) {
    if (!endsWith(a.key, ".html")) continue;
    std::vector<std::string_view> scripts = globalHashViews, styles;
    for (auto& h : a.pageScripts) scripts.push_back(h);
    for (auto& h : a.pageStyles) styles.push_back(h);
    a.policy = kelvado::composePolicy(dirs, scripts, styles);
  }

  // Grant: permission identifiers expanded into command names at build time.
  const json& cap = m["capabilities"];
  std::vector<std::string> commands;
  for (auto& p : cap["permissions"]) {
    std::string id = p.get<std::string>();
    auto colon = id.find(':');
    if (colon == std::string::npos) throw std::runtime_error("bad permission " + id);
    const json& set = perms.at(id.substr(0, colon)).at(id.substr(colon + 1));
    for (auto& c : set) commands.push_back(c.get<std::string>());
  }
  std::vector<std::string> windows = cap["windows"].get<std::vector<std::string>>();
  std::vector<std::string> scopeAllow, scopeDeny, httpAllow;
  for (auto& e : cap["fsScope"]["allow"]) scopeAllow.push_back(e["path"].get<std::string>());
  for (auto& e : cap["fsScope"]["deny"]) scopeDeny.push_back(e["path"].get<std::string>());
  for (auto& e : cap["httpAllow"]) httpAllow.push_back(e["url"].get<std::string>());
  // Loopback stand-ins reach the allow list of a test build only.
  if (testBuild && m.contains("testBuild"))
    for (auto& e : m["testBuild"]["httpAllow"]) httpAllow.push_back(e["url"].get<std::string>());

  // Default window icon from the brand picture.
  unsigned iw = 0, ih = 0;
  auto pixels = decodeRgbaPng(readFile(manifestDir / m["bundle"]["windowIcon"].get<std::string>()), iw, ih);
  const unsigned iconSize = 32;
  std::string icon = downscaleRgba(pixels, iw, ih, iconSize);

  // Emit.
  std::ostringstream o;
  o << "// Generated by generate_manifest from manifest/ and dist/. Do not edit.\n"
       "#include \"manifest/manifest_data.h\"\n\nnamespace kelvado::gen {\nnamespace {\n\n";
  for (size_t i = 0; i < assets.size(); ++i) {
    o << bytesArray("asset" + std::to_string(i), assets[i].stored);
    o << svArray("pageScripts" + std::to_string(i), assets[i].pageScripts);
    o << svArray("pageStyles" + std::to_string(i), assets[i].pageStyles);
  }
  o << "const AssetEntry assets[] = {\n";
  for (size_t i = 0; i < assets.size(); ++i) {
    auto n = std::to_string(i);
    o << "  {" << sv(assets[i].key) << ", std::span<const unsigned char>(asset" << n << ", " << assets[i].stored.size() << "), "
      << assets[i].data.size() << ", " << spanOf("pageScripts" + n, assets[i].pageScripts.size()) << ", "
      << spanOf("pageStyles" + n, assets[i].pageStyles.size()) << ", " << sv(assets[i].policy) << "},\n";
  }
  o << "};\nconst std::int32_t slots[] = {";
  for (auto s : slots) o << s << ",";
  o << "};\n";
  o << svArray("globalHashes", globalHashes);
  for (size_t i = 0; i < directives.size(); ++i)
    o << svArray("csp" + std::to_string(i), std::vector<std::string>(directives[i].begin() + 1, directives[i].end()));
  o << "const CspDirective csp[] = {\n";
  for (size_t i = 0; i < directives.size(); ++i)
    o << "  {" << sv(directives[i][0]) << ", " << spanOf("csp" + std::to_string(i), directives[i].size() - 1) << "},\n";
  o << "};\n";
  o << svArray("windows", windows);
  o << "const GrantEntry grant[] = {\n";
  for (auto& c : commands)
    o << "  {" << sv(c) << ", " << spanOf("windows", windows.size()) << ", " << (cap["origin"] == "local" ? "true" : "false") << "},\n";
  o << "};\n";
  o << svArray("scopeAllow", scopeAllow) << svArray("scopeDeny", scopeDeny) << svArray("httpAllow", httpAllow);
  o << svArray("authors", m["package"]["authors"].get<std::vector<std::string>>());
  o << svArray("icons", m["bundle"]["icon"].get<std::vector<std::string>>());
  o << bytesArray("windowIcon", icon);
  const json& w = m["app"]["windows"][0];
  auto b = [&](const char* k) { return w[k].get<bool>() ? "true" : "false"; };
  o << "\n}  // namespace\n\nextern const ManifestData " << symbol << ";\nconst ManifestData " << symbol << "{\n"
    << "  " << sv(m["productName"].get<std::string>()) << ", " << sv(m["version"].get<std::string>()) << ", "
    << sv(m["identifier"].get<std::string>()) << ",\n"
    << "  " << sv(m["package"]["name"].get<std::string>()) << ", " << sv(m["package"]["version"].get<std::string>()) << ", "
    << sv(m["package"]["internalName"].get<std::string>()) << ", " << sv(m["package"]["description"].get<std::string>()) << ",\n"
    << "  " << spanOf("authors", m["package"]["authors"].size()) << ",\n"
    << "  " << sv(m["build"]["frontendDist"].get<std::string>()) << ", " << sv(m["build"]["devUrl"].get<std::string>()) << ",\n"
    << "  " << sv(m["app"]["scheme"].get<std::string>()) << ", " << sv(m["app"]["host"].get<std::string>()) << ",\n"
    << "  WindowData{" << sv(w["label"].get<std::string>()) << ", " << sv(w["title"].get<std::string>()) << ", "
    << sv(w["url"].get<std::string>()) << ", " << w["width"].get<int>() << ", " << w["height"].get<int>() << ", "
    << b("resizable") << ", " << b("maximizable") << ", " << b("minimizable") << ", " << b("closable") << ", " << b("focus")
    << ", " << b("visible") << ", " << b("decorations") << ", " << b("fullscreen") << ", " << b("maximized") << ", "
    << b("transparent") << ", " << b("alwaysOnTop") << ", " << b("incognito") << ", " << b("zoomHotkeysEnabled") << ", "
    << b("dragDropEnabled") << "},\n"
    << "  " << spanOf("csp", directives.size()) << ", " << sv(policyText) << ",\n"
    << "  " << spanOf("icons", m["bundle"]["icon"].size()) << ",\n"
    << "  " << spanOf("assets", assets.size()) << ", " << seed << "u, " << mask << "u, " << spanOf("slots", slots.size()) << ",\n"
    << "  " << spanOf("globalHashes", globalHashes.size()) << ",\n"
    << "  " << sv(cap["identifier"].get<std::string>()) << ", " << spanOf("grant", commands.size()) << ",\n"
    << "  " << spanOf("scopeAllow", scopeAllow.size()) << ", " << spanOf("scopeDeny", scopeDeny.size()) << ", "
    << spanOf("httpAllow", httpAllow.size()) << ",\n"
    << "  " << (testBuild ? "true" : "false") << ",\n"
    << "  std::span<const unsigned char>(windowIcon, " << icon.size() << "), " << iconSize << "\n};\n\n}  // namespace kelvado::gen\n";

  const std::string text = o.str();
  // Rewrite only on change, so an unchanged page does not relink the host.
  std::string old;
  try { old = readFile(outPath); } catch (...) {}
  if (old != text) {
    std::ofstream out(outPath, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) throw std::runtime_error("cannot write " + outPath);
  }
  if (summary) {
    size_t stored = 0, decoded = 0;
    for (auto& a : assets) {
      stored += a.stored.size();
      decoded += a.data.size();
      std::cout << a.key << " stored " << a.stored.size() << " decoded " << a.data.size() << "\n";
    }
    std::cout << "total stored " << stored << " decoded " << decoded << "\n";
  }
  return 0;
} catch (const std::exception& e) {
  std::cerr << "generate_manifest: " << e.what() << "\n";
  return 1;
}
