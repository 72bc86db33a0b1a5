// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/font_registry.hpp"

#include <QFile>
#include <QFontDatabase>
#include <QtEndian>
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "screens/fonts.hpp"

namespace zr::ui {

FontRegistry& FontRegistry::Get() {
  static FontRegistry registry;
  return registry;
}

FontRegistry::~FontRegistry() = default;

void FontRegistry::clear() {
  fonts_.clear();
  fallbacks_.clear();
  for (const auto& f : files_) QFontDatabase::removeApplicationFont(f.id);
  files_.clear();
}

namespace {
// The weight class the file declares in its OS/2 table (400 when it has none). Only the table
// directory and two bytes are read: the font files are large.
int declared_weight(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return QFont::Normal;
  QByteArray head = f.read(12);
  if (head.size() < 12) return QFont::Normal;
  int tables = qFromBigEndian<quint16>(head.constData() + 4);
  QByteArray dir = f.read(16 * qMin(tables, 64));
  for (int i = 0; i + 16 <= dir.size(); i += 16) {
    if (dir.mid(i, 4) != "OS/2") continue;
    quint32 offset = qFromBigEndian<quint32>(dir.constData() + i + 8);
    if (!f.seek(offset + 4)) break;
    QByteArray w = f.read(2);
    if (w.size() < 2) break;
    int weight = qFromBigEndian<quint16>(w.constData());
    return weight >= 1 && weight <= 1000 ? weight : QFont::Normal;
  }
  return QFont::Normal;
}
}  // namespace

// One application font per file: Qt shares a face between keys, so a file is added once and
// every key that names it uses that registration.
const FontRegistry::added_file* FontRegistry::add_file(const QString& path) {
  for (const auto& f : files_)
    if (f.path == path) return &f;
  int id = QFontDatabase::addApplicationFont(path);
  if (id < 0) return nullptr;
  QStringList families = QFontDatabase::applicationFontFamilies(id);
  if (families.isEmpty()) {
    QFontDatabase::removeApplicationFont(id);
    return nullptr;
  }
  files_.push_back(added_file{path, id, families, declared_weight(path)});
  return &files_.back();
}

bool FontRegistry::AddFont(const QString& path, const QString& face, const QString& key, double size, bool bold) {
  QString family = face;
  int weight = QFont::Normal;
  QString style;
  if (!path.isEmpty()) {
    const added_file* file = add_file(path);
    if (!file) return false;
    family = file->families.contains(face) ? face : file->families.front();
    weight = file->weight;
    // The face of this very file: a family may span several files (Regular, Medium, Bold),
    // and a bold key of the Regular file is that face made bold, not the Bold file.
    for (const QString& s : QFontDatabase::styles(family))
      if (QFontDatabase::weight(family, s) == weight && !QFontDatabase::italic(family, s)) {
        style = s;
        break;
      }
  }
  if (family.isEmpty()) return false;
  auto font = std::make_unique<QFont>(family);
  if (!style.isEmpty()) font->setStyleName(style);
  font->setPixelSize(std::max(1, static_cast<int>(std::lround(size * scale_))));
  font->setWeight(bold ? QFont::Bold : static_cast<QFont::Weight>(weight));
  font->setItalic(false);
  font->setStyleStrategy(QFont::PreferAntialias);
  font->setHintingPreference(QFont::PreferNoHinting);
  stored_face entry{std::move(font), weight};
  apply_fallback(entry);
  fonts_[key] = std::move(entry);
  return true;
}

// The face first, then the fallback: Qt looks a character up in each family in turn before it
// asks the system, which may have no font for it at all. The style name of the request applies
// to every family, so the fallback is named by the family in which the face's style has the
// face's weight ("Pretendard JP Medium" / Regular for "Pretendard Medium" / Regular).
void FontRegistry::apply_fallback(stored_face& f) const {
  const added_file* best = nullptr;
  for (std::size_t i : fallbacks_)
    if (!best || std::abs(files_[i].weight - f.weight) < std::abs(best->weight - f.weight)) best = &files_[i];
  QStringList families{f.font->family()};
  if (best) {
    QString family = best->families.front();
    const QString style = f.font->styleName();
    for (const QString& candidate : best->families)
      if (QFontDatabase::styles(candidate).contains(style) && QFontDatabase::weight(candidate, style) == best->weight) {
        family = candidate;
        break;
      }
    if (!families.contains(family)) families << family;
  }
  f.font->setFamilies(families);
}

bool FontRegistry::AddFallback(const QString& path) {
  const added_file* file = add_file(path);
  if (!file) return false;
  const auto index = static_cast<std::size_t>(file - files_.data());
  if (std::find(fallbacks_.begin(), fallbacks_.end(), index) == fallbacks_.end()) fallbacks_.push_back(index);
  for (auto& [key, f] : fonts_) apply_fallback(f);
  return true;
}

const QFont* FontRegistry::Find(const QString& key) const {
  auto it = fonts_.find(key);
  return it == fonts_.end() ? nullptr : it->second.font.get();
}

int register_program_fonts(const QString& dir) {
  for (const char* file : fallback_font_files()) FontRegistry::Get().AddFallback(dir + "/" + file);
  int n = 0;
  for (const font_key& r : program_fonts())
    if (FontRegistry::Get().AddFont(dir + "/" + r.file, r.face, r.key, r.size, r.bold)) ++n;
  return n;
}

}  // namespace zr::ui
