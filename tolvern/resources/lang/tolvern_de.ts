<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>ProgressWindow</name>
    <message>
        <source>&apos;%1&apos; is not a valid directory - abort</source>
        <translation>&apos;%1&apos; ist kein gültiges Verzeichnis - Abbruch</translation>
    </message>
    <message>
        <source>&apos;%1&apos; is not a valid update url - abort</source>
        <translation>&apos;%1&apos; ist keine gültige Aktualisierungs-URL - Abbruch</translation>
    </message>
    <message>
        <source>Invalid host &apos;%1&apos; selected - abort</source>
        <translation>Ungültiger Server &apos;%1&apos; gewählt - Abbruch</translation>
    </message>
    <message>
        <source>Invalid path &apos;%1&apos; specified - abort</source>
        <translation>Ungültiger Pfad &apos;%1&apos; angegeben - Abbruch</translation>
    </message>
    <message>
        <source>Could not create temporary directory.</source>
        <translation>Temporäres Verzeichnis konnte nicht angelegt werden.</translation>
    </message>
    <message>
        <source>Couldn&apos;t get exclusive access to file &apos;%1&apos;</source>
        <translation>Kein exklusiver Zugriff auf die Datei &apos;%1&apos;</translation>
    </message>
    <message>
        <source>Update aborted</source>
        <translation>Aktualisierung abgebrochen</translation>
    </message>
    <message>
        <source>Loading update informations</source>
        <translation>Lade Aktualisierungsinformationen</translation>
    </message>
    <message>
        <source>Your installation is up to date</source>
        <translation>Ihre Installation ist aktuell</translation>
    </message>
    <message>
        <source>Couldn&apos;t load update informations: %1</source>
        <translation>Aktualisierungsinformationen konnten nicht geladen werden: %1</translation>
    </message>
    <message>
        <source>Checking local files in %1</source>
        <translation>Prüfe lokale Dateien in %1</translation>
    </message>
    <message>
        <source>Couldn&apos;t open file %1 for reading.</source>
        <translation>Datei %1 konnte nicht zum Lesen geöffnet werden.</translation>
    </message>
    <message>
        <source>Your local version of &apos;%1&apos; is outdated</source>
        <translation>Ihre lokale Version von &apos;%1&apos; ist veraltet</translation>
    </message>
    <message>
        <source>%1 is a new file, that doesn&apos;t exists locally</source>
        <translation>%1 ist eine neue Datei, die lokal nicht existiert</translation>
    </message>
    <message>
        <source>Downloading files</source>
        <translation>Lade Dateien herunter</translation>
    </message>
    <message>
        <source>Downloading file: %1</source>
        <translation>Lade Datei herunter: %1</translation>
    </message>
    <message>
        <source>Couldn&apos;t download file: %1</source>
        <translation>Datei konnte nicht heruntergeladen werden: %1</translation>
    </message>
    <message>
        <source>Couldn&apos;t create temporary file</source>
        <translation>Temporäre Datei konnte nicht angelegt werden</translation>
    </message>
    <message>
        <source>Error while writing to temporary file: %1</source>
        <translation>Fehler beim Schreiben der temporären Datei: %1</translation>
    </message>
    <message>
        <source>Calculated checksum of downloaded file &apos;%1&apos; differs from remote one.</source>
        <translation>Die Prüfsumme der heruntergeladenen Datei &apos;%1&apos; weicht von der des Servers ab.</translation>
    </message>
    <message>
        <source>Could not copy update file to temp: %1</source>
        <translation>Aktualisierungsdatei konnte nicht kopiert werden: %1</translation>
    </message>
    <message>
        <source>Waitting for exclusive file lock to file &apos;%1&apos;</source>
        <translation>Warte auf exklusiven Zugriff auf die Datei &apos;%1&apos;</translation>
    </message>
    <message>
        <source>Installing downloaded files to %1</source>
        <translation>Installiere heruntergeladene Dateien nach %1</translation>
    </message>
    <message>
        <source>Couldn&apos;t delete old backup file &apos;%1&apos;</source>
        <translation>Alte Sicherungsdatei &apos;%1&apos; konnte nicht gelöscht werden</translation>
    </message>
    <message>
        <source>Couldn&apos;t create backup of file &apos;%1&apos;</source>
        <translation>Sicherung der Datei &apos;%1&apos; konnte nicht angelegt werden</translation>
    </message>
    <message>
        <source>Couldn&apos;t copy downloaded file as &apos;%1&apos;</source>
        <translation>Heruntergeladene Datei konnte nicht als &apos;%1&apos; kopiert werden</translation>
    </message>
    <message>
        <source>Couldn&apos;t restore local file &apos;%1&apos; from backup</source>
        <translation>Lokale Datei &apos;%1&apos; konnte nicht aus der Sicherung wiederhergestellt werden</translation>
    </message>
    <message>
        <source>Couldn&apos;t delete backup file &apos;%1&apos;</source>
        <translation>Sicherungsdatei &apos;%1&apos; konnte nicht gelöscht werden</translation>
    </message>
    <message>
        <source>File &apos;%1&apos; successfully installed</source>
        <translation>Datei &apos;%1&apos; erfolgreich installiert</translation>
    </message>
    <message>
        <source>Creating direcotry &apos;%1&apos;</source>
        <translation>Lege Verzeichnis &apos;%1&apos; an</translation>
    </message>
    <message>
        <source>Couldn&apos;t create directory &apos;%1&apos;</source>
        <translation>Verzeichnis &apos;%1&apos; konnte nicht angelegt werden</translation>
    </message>
    <message>
        <source>New file &apos;%1&apos; successfully installed</source>
        <translation>Neue Datei &apos;%1&apos; erfolgreich installiert</translation>
    </message>
    <message>
        <source>The update failed: %1</source>
        <translation>Die Aktualisierung ist fehlgeschlagen: %1</translation>
    </message>
    <message>
        <source>it stopped without saying why</source>
        <translation>sie endete ohne Angabe eines Grundes</translation>
    </message>
    <message>
        <source>Update finished without errors</source>
        <translation>Aktualisierung ohne Fehler beendet</translation>
    </message>
    <message>
        <source>The update finished</source>
        <translation>Die Aktualisierung ist abgeschlossen</translation>
    </message>
    <message>
        <source>The update needs to be restartet, because there is already a new version available.</source>
        <translation>Die Aktualisierung muss neu gestartet werden, da bereits eine neuere Version verfügbar ist.</translation>
    </message>
    <message>
        <source>Could not find the update program in the application directory.</source>
        <translation>Das Aktualisierungsprogramm wurde im Programmverzeichnis nicht gefunden.</translation>
    </message>
    <message>
        <source>Executing pre-actions</source>
        <translation>Führe vorbereitende Aktionen aus</translation>
    </message>
    <message>
        <source>Executing post-actions</source>
        <translation>Führe abschließende Aktionen aus</translation>
    </message>
    <message>
        <source>Skipping plugin operation.</source>
        <translation>Überspringe Plugin-Aktion.</translation>
    </message>
    <message>
        <source>Loading additional plugin update files.</source>
        <translation>Lade zusätzliche Plugin-Dateien.</translation>
    </message>
    <message>
        <source>Couldn&apos;t delete file: %1</source>
        <translation>Datei konnte nicht gelöscht werden: %1</translation>
    </message>
    <message>
        <source>Couldn&apos;t delete directory: %1</source>
        <translation>Verzeichnis konnte nicht gelöscht werden: %1</translation>
    </message>
    <message>
        <source>Refused to delete &apos;%1&apos;: %2</source>
        <translation>Löschen von &apos;%1&apos; abgelehnt: %2</translation>
    </message>
    <message>
        <source>Refused update-plugin &apos;%1&apos;: %2</source>
        <translation>Aktualisierungs-Plugin &apos;%1&apos; abgelehnt: %2</translation>
    </message>
    <message>
        <source>Refused update-plugin folder &apos;%1&apos;: %2</source>
        <translation>Ordner des Aktualisierungs-Plugins &apos;%1&apos; abgelehnt: %2</translation>
    </message>
    <message>
        <source>Refused update-plugin call &apos;%1&apos;: it names no library and function</source>
        <translation>Aufruf des Aktualisierungs-Plugins &apos;%1&apos; abgelehnt: er nennt keine Bibliothek und Funktion</translation>
    </message>
    <message>
        <source>Refused update support file &apos;%1&apos;: %2</source>
        <translation>Hilfsdatei der Aktualisierung &apos;%1&apos; abgelehnt: %2</translation>
    </message>
    <message>
        <source>Update-Plugin %1 was not found!</source>
        <translation>Aktualisierungs-Plugin %1 wurde nicht gefunden!</translation>
    </message>
    <message>
        <source>Could not load update-plugin %1: %2</source>
        <translation>Aktualisierungs-Plugin %1 konnte nicht geladen werden: %2</translation>
    </message>
    <message>
        <source>File seems not to be a valid tolvern-Plugin: %1</source>
        <translation>Die Datei ist kein gültiges tolvern-Plugin: %1</translation>
    </message>
    <message>
        <source>Could not find symbol %1 in plugin %2</source>
        <translation>Symbol %1 im Plugin %2 nicht gefunden</translation>
    </message>
    <message>
        <source>Could not unload the tolvern-Plugin: %1</source>
        <translation>Das tolvern-Plugin konnte nicht entladen werden: %1</translation>
    </message>
    <message>
        <source>Invalid registry key type detected. Can only handly string values!</source>
        <translation>Ungültiger Registry-Typ. Nur Zeichenketten werden unterstützt!</translation>
    </message>
    <message>
        <source>Update Tool (%1)</source>
        <translation>Aktualisierung (%1)</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Schließen</translation>
    </message>
    <message>
        <source>Restart</source>
        <translation>Neu starten</translation>
    </message>
</context>
<context>
    <name>ProgressBase</name>
    <message>
        <source>tolvern</source>
        <translation>tolvern</translation>
    </message>
    <message>
        <source>Abort</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Status</source>
        <translation>Status</translation>
    </message>
    <message>
        <source>There is a new version of %1 available.</source>
        <translation>Es ist eine neue Version von %1 verfügbar.</translation>
    </message>
</context>
<context>
    <name>vyr::io::HttpClient</name>
    <message>
        <source>File not found</source>
        <translation>Datei nicht gefunden</translation>
    </message>
    <message>
        <source>Access denied</source>
        <translation>Zugriff verweigert</translation>
    </message>
    <message>
        <source>Response Code from update server was %1</source>
        <translation>Rückgabewert vom Aktualisierungsserver ist: %1</translation>
    </message>
    <message>
        <source>&apos;%1&apos; is not an http or https address</source>
        <translation>&apos;%1&apos; ist keine http- oder https-Adresse</translation>
    </message>
</context>
</TS>
