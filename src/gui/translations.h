#pragma once

// The program speaks German whatever the desktop's language is: Qt's own texts (standard buttons, file dialogs,
// context menus of input fields) come from Qt's German translation, installed by the Debian package
// qt6-translations-l10n.

class QCoreApplication;

namespace ql::gui {

// Sets German as the default locale and installs Qt's German translation into `app`. False when the translation
// file is missing (Qt's texts then stay English).
bool installGermanTranslations(QCoreApplication& app);

} // namespace ql::gui
