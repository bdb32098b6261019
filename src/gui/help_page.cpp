/*
 * Keeps the program's built-in help as one German HTML page and hands it out as a QString. The
 * page covers the main window, the lamp colours, unlocking the setup, the test list, message
 * forms, quitting and the keyboard shortcuts. The main window shows it only when neither local
 * help file is found.
 */
#include "gui/help_page.h"

namespace ql::gui {

namespace {

// The raw string literal keeps the markup exactly as written, with umlauts and ß written as HTML
// entities such as &auml; and &szlig;. The shortcuts it names (F1, Ctrl+W, Ctrl+L, Alt+S, Alt+E,
// then T) match the menu captions and key sequences that TFQuenlarkMain::buildMenu sets. Nothing
// checks the two against each other, so a changed shortcut or caption has to be changed here by
// hand.
const char* const kHelp = R"(<html><body>
<h2>Quenlark &ndash; Hilfe</h2>
<p>Quenlark holt die Messergebnisse der Laborger&auml;te ab, die der Empf&auml;nger an der Schnittstelle (Port 1)
entgegennimmt, und stellt sie der Praxissoftware als LDT-, BDT/GDT- oder XML-Datei bereit.</p>

<h3>Das Hauptfenster</h3>
<ul>
<li><b>Port1</b>: schaltet den Empf&auml;nger an der Schnittstelle ein und aus. Daneben stehen der Zustand des
Empf&auml;ngers (<i>passiv</i> oder <i>aktiviert</i>) und die Lampe.</li>
<li><b>Lampe</b>: gelb = empfangsbereit, gr&uuml;n = empf&auml;ngt Zeichen, hellgr&uuml;n = empf&auml;ngt
Datenpaket, rot = St&ouml;rung beim Lesen, dunkelrot = Datenpaket empfangen, violett = Init-Fehler, blau =
Start-Timeout. <b>Extras &gt; Legende zeigen</b> (Strg+L) zeigt die Erkl&auml;rung und die Z&auml;hler.</li>
<li><b>Monitor</b>: eine Zeile je verarbeitetem Datenpaket oder Ereignis. Lange Zeilen werden umbrochen; der
Tooltip zeigt die ganze Zeile. Ein Doppelklick auf eine Patientenzeile zeigt den abgelegten Datensatz des
Pakets. Pakete, die nicht &uuml;bertragen werden konnten, stehen mit dem Verzeichnis, in das sie gelegt wurden
(<i>error/</i> oder <i>notest/</i>), und dem Grund in der Liste.</li>
<li><b>Verarbeitung aktiv</b>: ein Klick (oder Strg+W) unterbricht die Verarbeitung der Datenpakete oder setzt
sie fort. Empfangene Pakete bleiben w&auml;hrend der Unterbrechung erhalten.</li>
<li><b>Sammeldatei</b>: ein Klick (oder Tab und Leertaste) schreibt die Sammeldatei sofort.</li>
<li>Die <b>Statuszeile</b> zeigt, wie viele empfangene Pakete noch nicht verarbeitet sind, und den Zustand des
Empf&auml;ngers.</li>
</ul>

<h3>Das Setup</h3>
<p>Beim Start ist das Setup verriegelt. <b>Freigeben:</b> im Men&uuml; <b>Extras</b> den Haken bei
<b>Setup verriegelt</b> entfernen (Alt+E, dann T). Danach &ouml;ffnet <b>Setup</b> (Alt+S) die Einstellungen.
Ist das Setup dauerhaft gesperrt, gibt Ihr Service es frei.</p>
<p>Hellblaue Felder auf der Seite <i>Allgemeines</i> sind Pflichtangaben, die noch fehlen (BSNR, Arztname,
Stra&szlig;e, PLZ, Ort, Name Labor, Kenn-Nummer). Sobald ein Feld ausgef&uuml;llt ist, wird es wei&szlig;.</p>
<p>Auf der Seite <i>Schnittstelle</i> stellen Sie Baudrate, Parit&auml;t, Austauschprotokoll und die
Ger&auml;teklasse ein. <b>set</b> bildet daraus die Parameterzeile, mit der der Empf&auml;nger gestartet wird.
<b>Standardeinstellung setzen</b> &uuml;bernimmt die empfohlenen Werte der gew&auml;hlten Ger&auml;teklasse und
zeigt, was sich ge&auml;ndert hat. In der Liste der Ger&auml;teklassen springt die Eingabe der ersten Buchstaben
zum passenden Eintrag.</p>
<p>Beim Schlie&szlig;en fragt das Setup, ob die Werte gespeichert werden sollen. &Auml;nderungen an der
Schnittstelle oder der Parameterzeile verlangen einen Neustart des Programms.</p>

<h3>Die Test-Liste</h3>
<p><b>conf</b> auf der Seite <i>Schnittstelle</i> &ouml;ffnet die Test-Liste. Sie bestimmt, welche Tests unter
welchem Namen, mit welcher Einheit, welchen Normwerten und Leistungsziffern weitergegeben werden. Die Hinweise
oben im Fenster erkl&auml;ren die Eingaben. Beim Schlie&szlig;en fragt die Liste, ob die &Auml;nderungen gesichert
werden; <b>Esc</b> bei dieser Frage kehrt zur Bearbeitung zur&uuml;ck, ohne etwas zu verwerfen.</p>

<h3>Meldungen</h3>
<p>Meldungen und Fragen erscheinen in einem eigenen Fenster mit einer oder zwei Tasten. Pfeiltasten oder
Leertaste wechseln die Taste, Enter best&auml;tigt, Esc bricht ab.</p>

<h3>Beenden</h3>
<p>Das Schlie&szlig;en des Fensters fragt nach, solange der Port eingeschaltet ist oder die Verarbeitung
l&auml;uft. Beim Beenden wird der Empf&auml;nger gestoppt und die Schnittstelle freigegeben. Auch beim Abmelden
oder Herunterfahren des Rechners beendet sich Quenlark ordnungsgem&auml;&szlig;.</p>

<h3>Tastatur</h3>
<table>
<tr><td>F1</td><td>diese Hilfe</td></tr>
<tr><td>Strg+W</td><td>Verarbeitung unterbrechen / fortsetzen</td></tr>
<tr><td>Strg+L</td><td>Legende zeigen</td></tr>
<tr><td>Alt+S</td><td>Setup</td></tr>
<tr><td>Alt+E</td><td>Men&uuml; Extras</td></tr>
<tr><td>Tab</td><td>zum n&auml;chsten Eingabefeld</td></tr>
</table>
</body></html>
)";

} // namespace

// Converts the literal again on each call. Entities such as &auml; stay as they are in the
// returned string; QTextBrowser::setHtml resolves them when the main window shows the page.
QString builtInHelpHtml() {
    return QString::fromUtf8(kHelp);
}

} // namespace ql::gui
