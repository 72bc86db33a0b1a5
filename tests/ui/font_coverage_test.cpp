// SPDX-License-Identifier: GPL-3.0-or-later
// The program's own fonts draw every language name, whatever fonts the machine has: the tests
// run with the system's fonts hidden, and a name must not depend on a font of the system's.
#include <gtest/gtest.h>

#include <QDir>
#include <QFontDatabase>
#include <QRawFont>
#include <QSet>
#include <QTextLayout>

#include "ui/font_registry.hpp"
#include "ui/toolkit.hpp"
#include "ui_test_support.hpp"

namespace zr::ui {
namespace {

using namespace zr::ui::test;

const char* const kLanguages[] = {"English", "French",   "German", "Spanish", "Italian", "Portuguese", "Russian",
                                  "Finnish", "Japanese", "Korean", "Chinese", "Dutch",   "Polish",     "Czech"};

const char* const kKeys[] = {"M12", "M24", "M20",     "R16",     "R16B",    "R20",     "R20B",
                             "R24", "B24", "HALVO26", "HALVO34", "HALVO40", "HALVO48", "HALVO60"};

// The weight class of the file behind a raw font (its OS/2 table), not the weight asked for.
int declared_weight(const QRawFont& font) {
  const QByteArray os2 = font.fontTable("OS/2");
  return os2.size() < 6 ? -1 : (static_cast<unsigned char>(os2[4]) << 8) | static_cast<unsigned char>(os2[5]);
}

class FontCoverage : public testing::Test {
 protected:
  void SetUp() override {
    if (!fonts_available()) GTEST_SKIP() << "font files are missing; run scripts/fonts";
    use_scale(1.0);
  }
};

// Each character of every native name is in one of the families the registry gives the face,
// so no lookup reaches the system's fonts. Every face has the fallback, not only the list's.
TEST_F(FontCoverage, EveryFaceCoversEveryNativeLanguageName) {
  for (const char* key : kKeys) {
    SCOPED_TRACE(key);
    const QFont* face = FontRegistry::Get().Find(key);
    ASSERT_NE(face, nullptr);
    std::vector<QRawFont> fonts;
    for (const QString& family : face->families()) {
      QFont one(*face);
      one.setFamilies({family});
      QRawFont raw = QRawFont::fromFont(one);
      // A family Qt does not know resolves to some other font; only the named one counts.
      if (raw.isValid() && raw.familyName() == family) fonts.push_back(raw);
    }
    ASSERT_GE(fonts.size(), 2u);
    // The fallback file of the face's own weight, so 日本語 is no lighter or bolder than the Latin.
    for (const QRawFont& f : fonts)
      EXPECT_EQ(declared_weight(f), declared_weight(fonts.front())) << f.familyName().toStdString();
    for (const char* language : kLanguages) {
      const QString name = QString::fromStdString(native_language_name(language));
      for (char32_t c : name.toUcs4()) {
        bool covered =
            std::any_of(fonts.begin(), fonts.end(), [c](const QRawFont& f) { return f.supportsCharacter(c); });
        EXPECT_TRUE(covered) << language << ": U+" << std::hex << static_cast<unsigned>(c) << " has no glyph";
      }
    }
  }
}

// What the language list draws: its font lays every name out without a missing glyph (index 0).
TEST_F(FontCoverage, LanguageListDrawsEveryNameWithoutMissingGlyphs) {
  const QFont* r16 = FontRegistry::Get().Find("R16");
  ASSERT_NE(r16, nullptr);
  for (const char* language : kLanguages) {
    const QString name = QString::fromStdString(native_language_name(language));
    QTextLayout layout(name, *r16);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    int glyphs = 0;
    for (const QGlyphRun& run : layout.glyphRuns()) {
      for (quint32 g : run.glyphIndexes()) {
        EXPECT_NE(g, 0u) << language << " in " << run.rawFont().familyName().toStdString();
        ++glyphs;
      }
    }
    EXPECT_EQ(glyphs, name.toUcs4().size()) << language;
  }
}

// The system's fonts are hidden (FONTCONFIG_FILE names only the program's font folder), so these
// tests give the same answer on every machine.
TEST_F(FontCoverage, OnlyTheProgramsFontsAreVisible) {
  QSet<QString> own;
  const QDir dir(QStringLiteral(ZR_TEST_FONT_DIR));
  for (const QString& file : dir.entryList({"*.ttf", "*.otf"}, QDir::Files)) {
    int id = QFontDatabase::addApplicationFont(dir.filePath(file));
    ASSERT_GE(id, 0) << file.toStdString();
    for (const QString& f : QFontDatabase::applicationFontFamilies(id)) own << f;
    QFontDatabase::removeApplicationFont(id);
  }
  // Qt names the generic families itself; fontconfig resolves them among the visible fonts.
  own << "Serif"
      << "Sans Serif"
      << "Monospace";
  for (const QString& family : QFontDatabase::families())
    EXPECT_TRUE(own.contains(family)) << family.toStdString() << " is visible to the tests";
}

}  // namespace
}  // namespace zr::ui
