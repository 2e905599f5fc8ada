<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="de">
<context>
    <name>Lupe</name>
    <message>
        <source>Dieses Programm wurde ohne Sprachausgabe (speech-dispatcher) gebaut.</source>
        <translation>This program was built without speech output (speech-dispatcher).</translation>
    </message>
    <message>
        <source>Der Bus der Barrierefreiheit (AT-SPI) ist nicht erreichbar. Ohne ihn kann Lupe keinen Text lesen.</source>
        <translation>The accessibility bus (AT-SPI) cannot be reached. Without it Lupe cannot read any text.</translation>
    </message>
    <message>
        <source>Die Sprachausgabe (speech-dispatcher) ist nicht erreichbar: %1</source>
        <translation>The speech output (speech-dispatcher) cannot be reached: %1</translation>
    </message>
    <message>
        <source>sie antwortet nicht.</source>
        <translation>it does not answer.</translation>
    </message>
    <message>
        <source>Die Position des Mauszeigers kann nicht gelesen werden</source>
        <translation>The position of the mouse pointer cannot be read</translation>
    </message>
    <message>
        <source>Der Bus der Barrierefreiheit (AT-SPI) ist nicht erreichbar. Ohne ihn kann Lupe dem Tastaturfokus nicht folgen.</source>
        <translation>The accessibility bus (AT-SPI) cannot be reached. Without it Lupe cannot follow the keyboard focus.</translation>
    </message>
    <message>
        <source>Die Barrierefreiheit des Desktops ist jetzt eingeschaltet. Programme, die schon geöffnet sind, melden Fokus und Textcursor erst, wenn ihr Fokus das nächste Mal wechselt, Qt-Programme erst nach einem Neustart</source>
        <translation>The desktop&apos;s accessibility is on now. Programs that are already open report their focus and text cursor only once their focus next changes, Qt programs only after a restart</translation>
    </message>
    <message>
        <source>Dieses Programm wurde ohne Unterstützung für die Barrierefreiheit gebaut.</source>
        <translation>This program was built without accessibility support.</translation>
    </message>
    <message>
        <source>In einer Wayland-Sitzung melden die Programme die Lage von Fokus und Textcursor nicht auf dem Bildschirm, sondern in ihrem eigenen Fenster. Lupe kann ihnen dort nicht folgen.</source>
        <translation>In a Wayland session programs report where their focus and text cursor are within their own windows, not on the screen. Lupe cannot follow them there.</translation>
    </message>
    <message>
        <source>Die Freigabe des Bildschirms wurde nicht erlaubt. Die Lupe zeigt deshalb nur die Fenster von X11-Programmen</source>
        <translation>Sharing the screen was not allowed. Lupe therefore shows only the windows of X11 programs</translation>
    </message>
    <message>
        <source>Der Bildschirm kann nicht gelesen werden: Der Desktop bietet keine Bildschirmfreigabe an (xdg-desktop-portal mit PipeWire). Die Lupe zeigt deshalb nur die Fenster von X11-Programmen</source>
        <translation>The screen cannot be read: the desktop offers no screen sharing (xdg-desktop-portal with PipeWire). Lupe therefore shows only the windows of X11 programs</translation>
    </message>
    <message>
        <source>Der Bildschirm kann nicht gelesen werden: PipeWire ist nicht erreichbar. Die Lupe zeigt deshalb nur die Fenster von X11-Programmen</source>
        <translation>The screen cannot be read: PipeWire cannot be reached. Lupe therefore shows only the windows of X11 programs</translation>
    </message>
    <message>
        <source>Dieser Desktop teilt Programmen nicht mit, wo der Mauszeiger steht. Die Ansicht folgt dem Mauszeiger deshalb nur über den Fenstern von X11-Programmen; über anderen Fenstern bleibt sie stehen</source>
        <translation>This desktop does not tell programs where the mouse pointer is. The view therefore follows the pointer only over the windows of X11 programs; over other windows it stays where it is</translation>
    </message>
    <message>
        <source>Die Freigabe des Bildschirms wurde beendet. Die Lupe zeigt das letzte Bild und versucht gleich, die Freigabe wieder zu bekommen</source>
        <translation>Sharing the screen has ended. Lupe shows the last picture and will soon try to get the screen shared again</translation>
    </message>
</context>
<context>
    <name>TDLG_JLUPE</name>
    <message>
        <source>Kompaktes Fenster – %1</source>
        <translation>Compact window – %1</translation>
    </message>
</context>
<context>
    <name>TDLG_LUPE</name>
    <message>
        <source>Der Maus immer folgen</source>
        <translation>Always follow the mouse</translation>
    </message>
    <message>
        <source>Zoom</source>
        <translation>Zoom</translation>
    </message>
    <message>
        <source>Graustufen</source>
        <translation>Greys</translation>
    </message>
    <message>
        <source>Invertieren</source>
        <translation>Invert</translation>
    </message>
</context>
<context>
    <name>ViewMenu</name>
    <message>
        <source>Kanten glätten</source>
        <translation>Smooth edges</translation>
    </message>
    <message>
        <source>Text groß</source>
        <translation>Large text</translation>
    </message>
    <message>
        <source>Vorlesen</source>
        <translation>Read aloud</translation>
    </message>
    <message>
        <source>Vorlesen anhalten</source>
        <translation>Stop reading</translation>
    </message>
    <message>
        <source>Schneller vorlesen</source>
        <translation>Read faster</translation>
    </message>
    <message>
        <source>Langsamer vorlesen</source>
        <translation>Read slower</translation>
    </message>
    <message>
        <source>Flüssig folgen</source>
        <translation>Fluid following</translation>
    </message>
    <message>
        <source>PNG-Bilder (*.png)</source>
        <translation>PNG images (*.png)</translation>
    </message>
    <message>
        <source>Tastaturfokus und Textcursor folgen</source>
        <translation>Follow the keyboard focus and text cursor</translation>
    </message>
    <message>
        <source>Ansicht kopieren</source>
        <translation>Copy the view</translation>
    </message>
    <message>
        <source>Ansicht speichern …</source>
        <translation>Save the view …</translation>
    </message>
    <message>
        <source>Vergrößern</source>
        <translation>Zoom in</translation>
    </message>
    <message>
        <source>Verkleinern</source>
        <translation>Zoom out</translation>
    </message>
    <message>
        <source>Programme, die mit Qt gebaut sind, melden ihren Textcursor nur, wenn die Barrierefreiheit des Desktops eingeschaltet ist. Soll sie eingeschaltet werden?

Qt-Programme, die schon geöffnet sind, müssen dafür neu gestartet werden.</source>
        <translation>Programs built with Qt report their text cursor only when the desktop&apos;s accessibility is switched on. Switch it on?

Qt programs that are already open have to be restarted for it.</translation>
    </message>
    <message>
        <source>Die Ansicht kann nicht in &quot;%1&quot; gespeichert werden: %2</source>
        <translation>The view cannot be saved in &quot;%1&quot;: %2</translation>
    </message>
    <message>
        <source>Auf dem Datenträger ist kein Platz mehr frei</source>
        <translation>No space is left on the disk</translation>
    </message>
    <message>
        <source>Der Speicherplatz, der Ihnen zusteht, ist aufgebraucht</source>
        <translation>Your disk quota is used up</translation>
    </message>
    <message>
        <source>Keine Berechtigung</source>
        <translation>Permission denied</translation>
    </message>
    <message>
        <source>Das Dateisystem ist schreibgeschützt</source>
        <translation>The file system is read-only</translation>
    </message>
    <message>
        <source>Der Ordner existiert nicht</source>
        <translation>The folder does not exist</translation>
    </message>
    <message>
        <source>Ein Teil des Pfads ist kein Ordner</source>
        <translation>A part of the path is not a folder</translation>
    </message>
    <message>
        <source>Unter diesem Namen steht ein Ordner</source>
        <translation>There is a folder under this name</translation>
    </message>
    <message>
        <source>Ein- und Ausgabefehler</source>
        <translation>Input/output error</translation>
    </message>
</context>
<context>
    <name>WindowKeys</name>
    <message>
        <source>Im Vordergrund halten</source>
        <translation>Keep on top</translation>
    </message>
    <message>
        <source>Ansicht einklappen</source>
        <translation>Fold the view away</translation>
    </message>
    <message>
        <source>Kompaktes Fenster</source>
        <translation>Compact window</translation>
    </message>
    <message>
        <source>Schließen</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>Ansicht</source>
        <translation>View</translation>
    </message>
    <message>
        <source>Die vergrößerte Ansicht um den Mauszeiger, ohne das Hauptfenster</source>
        <translation>The magnified view around the mouse pointer, without the main window</translation>
    </message>
    <message>
        <source>Zurück zum Hauptfenster</source>
        <translation>Back to the main window</translation>
    </message>
    <message>
        <source>Zeigt wieder das Hauptfenster mit den Schaltern</source>
        <translation>Shows the main window with its controls again</translation>
    </message>
    <message>
        <source>Menü öffnen</source>
        <translation>Open the menu</translation>
    </message>
    <message>
        <source>Ansicht ein- und ausklappen</source>
        <translation>Fold and unfold the view</translation>
    </message>
    <message>
        <source>Klappt die Ansicht unter den Schaltern ein und aus</source>
        <translation>Folds the view below the controls away and back</translation>
    </message>
    <message>
        <source>Klappen</source>
        <translation>Fold</translation>
    </message>
    <message>
        <source>Hält das Fenster über allen anderen Fenstern</source>
        <translation>Keeps the window above all other windows</translation>
    </message>
    <message>
        <source>Umschalten</source>
        <translation>Toggle</translation>
    </message>
    <message>
        <source>Mit gedrückter Maustaste über den Bildschirm ziehen: die Ansicht zeigt, was unter dem Mauszeiger liegt. Mit der Tastatur folgt die Ansicht stattdessen dem Tastaturfokus und dem Textcursor.</source>
        <translation>Drag it over the screen with the mouse button held: the view shows what lies under the pointer. From the keyboard the view follows the keyboard focus and the text cursor instead.</translation>
    </message>
    <message>
        <source>Tastaturfokus und Textcursor folgen</source>
        <translation>Follow the keyboard focus and text cursor</translation>
    </message>
    <message>
        <source>Die vergrößerte Ansicht um den Mauszeiger, %1</source>
        <translation>The magnified view around the mouse pointer, %1</translation>
    </message>
    <message>
        <source>Zeigt die Ansicht allein in einem kleinen Fenster</source>
        <translation>Shows the view alone in a small window</translation>
    </message>
    <message>
        <source>Lupe aufnehmen oder dem Tastaturfokus folgen</source>
        <translation>Pick up the magnifier or follow the keyboard focus</translation>
    </message>
</context>
<context>
    <name>accessible</name>
    <message>
        <source>%1: an</source>
        <translation>%1: on</translation>
    </message>
    <message>
        <source>%1: aus</source>
        <translation>%1: off</translation>
    </message>
    <message>
        <source>%1: ausgeklappt</source>
        <translation>%1: unfolded</translation>
    </message>
    <message>
        <source>%1: eingeklappt</source>
        <translation>%1: folded</translation>
    </message>
</context>
<context>
    <name>LargeViews</name>
    <message>
        <source>Große Ansicht</source>
        <translation>Large view</translation>
    </message>
    <message>
        <source>Oben andocken</source>
        <translation>Dock at the top</translation>
    </message>
    <message>
        <source>Unten andocken</source>
        <translation>Dock at the bottom</translation>
    </message>
    <message>
        <source>Zeiger in der Mitte halten</source>
        <translation>Keep the pointer in the middle</translation>
    </message>
    <message>
        <source>Fenstergröße</source>
        <translation>Window size</translation>
    </message>
    <message>
        <source>Breiter</source>
        <translation>Wider</translation>
    </message>
    <message>
        <source>Schmaler</source>
        <translation>Narrower</translation>
    </message>
    <message>
        <source>Höher</source>
        <translation>Taller</translation>
    </message>
    <message>
        <source>Niedriger</source>
        <translation>Shorter</translation>
    </message>
    <message>
        <source>Auf Bildschirm %1</source>
        <translation>On monitor %1</translation>
    </message>
</context>
</TS>
