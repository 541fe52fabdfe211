#pragma once
// Texts a person gives (reasons, names, labels) are stored without control characters, and
// whatever a file holds is shown with them escaped: no text may end a line and start a row of its
// own, steer the terminal that shows it, or reorder what is shown around it.
#include <QString>
#include <QStringView>
#include <optional>

// C0, DEL and C1 controls, the line and paragraph separators, and the bidirectional embeddings,
// overrides and isolates.
bool IsControlCharacter(char32_t c);

// The first control character of `text`, escaped ("\n", "\x1b"); nullopt when there is none.
std::optional<QString> FirstControlCharacter(QStringView text);

// `text` with each control character as a visible escape: "\n", "\r", "\t", "\x1b" below U+0080,
// "\u009b" above. Everything else, a backslash included, stands as it is.
QString EscapeControlCharacters(QStringView text);
