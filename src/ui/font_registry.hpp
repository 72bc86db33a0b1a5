// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Fonts created once from the program's own font files and looked up by short keys ("M24").
#include <QFont>
#include <QString>
#include <QStringList>
#include <map>
#include <memory>
#include <vector>

namespace zr::ui {

class FontRegistry {
 public:
  static FontRegistry& Get();

  void set_scale(double scale) { scale_ = scale > 0 ? scale : 1.0; }
  double scale() const { return scale_; }

  // Adds the file (when path is not empty) as an application font and stores a font of pixel
  // height max(1, lround(size x scale)) under key. The face is resolved from what the file
  // declares: the family named `face` when the file has it, else its first family. false when
  // the file cannot be added or no face is known.
  bool AddFont(const QString& path, const QString& face, const QString& key, double size, bool bold);
  // The font under exactly that key, or null.
  const QFont* Find(const QString& key) const;

  // Adds the file as an application font that backs the faces of the registry, those made
  // before and after, for the characters a face lacks: each face falls back to the fallback file
  // of the weight nearest its own. false when the file cannot be added.
  bool AddFallback(const QString& path);

  // Removes every font and every file it added (tests start from an empty registry).
  void clear();

 private:
  FontRegistry() = default;
  ~FontRegistry();

  struct added_file {
    QString path;
    int id;
    QStringList families;
    int weight;
  };
  struct stored_face {
    std::unique_ptr<QFont> font;
    int weight;  // of the file, before a bold key's emboldening
  };
  const added_file* add_file(const QString& path);
  void apply_fallback(stored_face& f) const;

  std::map<QString, stored_face> fonts_;
  std::vector<added_file> files_;
  std::vector<std::size_t> fallbacks_;  // indices into files_
  double scale_ = 1.0;
};

// Registers the fallback faces and the fourteen keys of the program from `dir` (normally the
// `font` folder beside the executable). Returns how many keys were registered.
int register_program_fonts(const QString& dir);

}  // namespace zr::ui
