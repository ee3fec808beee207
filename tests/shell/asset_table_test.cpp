#include "context/asset_table.hpp"

#include <brotli/encode.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../test_support.hpp"
#include "context/embedded_assets.hpp"

namespace {

using vtq::context::AssetEntry;
using vtq::context::AssetTable;
using vtq::context::resolve_asset_request;
using vtq::test::read_file;

std::string pack(const std::string& in) {
    std::string out(BrotliEncoderMaxCompressedSize(in.size()) + 16, '\0');
    std::size_t n = out.size();
    BrotliEncoderCompress(5, 22, BROTLI_MODE_GENERIC, in.size(),
                          reinterpret_cast<const uint8_t*>(in.data()), &n,
                          reinterpret_cast<uint8_t*>(out.data()));
    out.resize(n);
    return out;
}

// A small web build, sorted by path as the packer emits it.
struct Build {
    std::vector<std::pair<std::string, std::string>> files = {
        {"/assets/i18n/fr.json", "{\"bonjour\":\"Bonjour\"}"},  {"/docs/index.html", "<p>docs</p>"},
        {"/index.html", "<!doctype html><title>start</title>"}, {"/main.js.map", "{\"version\":3}"},
        {"/odd.html", std::string("caf\xC3\xA9 \xFF\xC3 end")}, {"/report.html", "<p>report</p>"},
    };
    std::vector<std::string> packed;
    std::vector<AssetEntry> entries;
    AssetTable table{{}, {}};

    Build() {
        for (auto& [path, body] : files) packed.push_back(pack(body));
        for (std::size_t i = 0; i < files.size(); ++i) {
            entries.push_back(AssetEntry{files[i].first,
                                         reinterpret_cast<const unsigned char*>(packed[i].data()),
                                         packed[i].size(), files[i].second.size()});
        }
        table = AssetTable(entries, {});
    }
};

std::string text(const std::vector<unsigned char>& bytes) { return {bytes.begin(), bytes.end()}; }

}  // namespace

TEST(AssetScheme, ResolvesPathsWithTheFallbacksToTheStartPage) {
    Build b;
    struct Case {
        const char* request;
        const char* hit;
    };
    for (Case c :
         {Case{"", "/index.html"}, Case{"/", "/index.html"}, Case{"/index.html", "/index.html"},
          Case{"/update-app", "/index.html"}, Case{"/apps/cashdesk/main", "/index.html"},
          Case{"/assets/i18n/fr.json", "/assets/i18n/fr.json"},
          Case{"/assets/i18n/FR.json", "/index.html"},
          Case{"/assets/i18n/%66r.json", "/assets/i18n/fr.json"},
          Case{"/assets%2Fi18n%2ffr.json", "/assets/i18n/fr.json"},
          Case{"assets/i18n/fr.json", "/assets/i18n/fr.json"}, Case{"/main.js.map", "/main.js.map"},
          Case{"/report", "/report.html"}, Case{"/report/", "/report.html"},
          Case{"/docs", "/docs/index.html"}, Case{"/docs/", "/docs/index.html"},
          Case{"//index.html", "/index.html"}}) {
        auto hit = resolve_asset_request(b.table, c.request);
        ASSERT_TRUE(hit.has_value()) << c.request;
        EXPECT_EQ(hit->path, c.hit) << c.request;
    }
}

TEST(AssetScheme, AnswersTheUnpackedBytesWithATypeByExtension) {
    Build b;
    auto fr = resolve_asset_request(b.table, "/assets/i18n/fr.json");
    EXPECT_EQ(text(fr->bytes), "{\"bonjour\":\"Bonjour\"}");
    EXPECT_EQ(fr->mime_type, "application/json");
    auto start = resolve_asset_request(b.table, "/update-app");
    EXPECT_EQ(text(start->bytes), "<!doctype html><title>start</title>");
    EXPECT_EQ(start->mime_type, "text/html");
    EXPECT_EQ(vtq::context::mime_type_for("/a/b.JS"), "text/javascript");
    EXPECT_EQ(vtq::context::mime_type_for("/favicon.ico"), "image/x-icon");
    EXPECT_EQ(vtq::context::mime_type_for("/LICENSE"), "application/octet-stream");
}

TEST(AssetScheme, HtmlAnswersReplaceInvalidUtf8) {
    Build b;
    auto odd = resolve_asset_request(b.table, "/odd.html");
    EXPECT_EQ(text(odd->bytes), "caf\xC3\xA9 \xEF\xBF\xBD\xEF\xBF\xBD end");
    // The table itself keeps the stored bytes as they are.
    EXPECT_EQ(text(*b.table.get("/odd.html")), std::string("caf\xC3\xA9 \xFF\xC3 end"));
}

TEST(AssetScheme, PercentDecodingIsLossyOnBadUtf8) {
    struct Case {
        const char* in;
        std::string out;
    };
    for (const Case& c :
         {Case{"%41%42", "AB"}, Case{"%zz", "%zz"}, Case{"%4", "%4"}, Case{"a%", "a%"},
          Case{"%C3%A9", "\xC3\xA9"}, Case{"%FF", "\xEF\xBF\xBD"}, Case{"%E2%82", "\xEF\xBF\xBD"},
          Case{"%ED%A0%80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"}}) {
        EXPECT_EQ(vtq::context::percent_decode_lossy(c.in), c.out) << c.in;
    }
}

TEST(AssetTable, GetFindsExactPathsOnly) {
    Build b;
    EXPECT_TRUE(b.table.get("/index.html").has_value());
    EXPECT_FALSE(b.table.get("index.html").has_value());
    EXPECT_FALSE(b.table.get("/INDEX.html").has_value());
    EXPECT_FALSE(b.table.get("/assets").has_value());
    AssetTable empty({}, {});
    EXPECT_FALSE(resolve_asset_request(empty, "/").has_value());
}

TEST(EmbeddedAssets, HoldEveryFileOfTheWebBuildWithScriptHashes) {
    const AssetTable& table = vtq::context::embedded_asset_table();
    const std::filesystem::path ui = VTQ_SOURCE_DIR "ui";
    std::vector<std::string> scripts;
    std::size_t files = 0;
    for (const auto& e : std::filesystem::recursive_directory_iterator(ui)) {
        if (!e.is_regular_file()) continue;
        ++files;
        std::string key = "/" + std::filesystem::relative(e.path(), ui).generic_string();
        auto bytes = table.get(key);
        ASSERT_TRUE(bytes.has_value()) << key;
        EXPECT_EQ(text(*bytes), read_file(e.path())) << key;
        if (key.ends_with(".js")) scripts.push_back(key);
    }
    EXPECT_EQ(table.size(), files);

    std::sort(scripts.begin(), scripts.end());
    auto hashes = table.script_hashes_for("/index.html");
    ASSERT_EQ(hashes.size(), scripts.size());
    for (std::size_t i = 0; i < scripts.size(); ++i) {
        std::string body = read_file(ui / scripts[i].substr(1));
        unsigned char digest[32];
        unsigned int n = 0;
        EVP_Digest(body.data(), body.size(), digest, &n, EVP_sha256(), nullptr);
        unsigned char b64[64];
        int len = EVP_EncodeBlock(b64, digest, 32);
        EXPECT_EQ(hashes[i], "'sha256-" + std::string(reinterpret_cast<char*>(b64), len) + "'");
        EXPECT_EQ(hashes[i].size(), 53u);
    }

    auto start = resolve_asset_request(table, "/update-app");
    ASSERT_TRUE(start.has_value());
    std::string page = text(start->bytes);
    EXPECT_NE(page.find("Une erreur est survenue lors du chargement de l'application."),
              std::string::npos);
    EXPECT_NE(page.find("Recharger l'application"), std::string::npos);
}
