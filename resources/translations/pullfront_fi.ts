<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="fi">
<context>
    <name>TPullfrontForm</name>
    <message>
        <source>Pages</source>
        <translation>Sivut</translation>
    </message>
    <message>
        <source>Tilepull</source>
        <translation>Tilepull</translation>
    </message>
    <message>
        <source>Tilepull page</source>
        <translation>Tilepull-sivu</translation>
    </message>
    <message>
        <source>Map</source>
        <translation>Kartta</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>Nimi</translation>
    </message>
    <message>
        <source>Coordinate mode</source>
        <translation>Koordinaattien antotapa</translation>
    </message>
    <message>
        <source>Center Mode</source>
        <translation>Keskipiste</translation>
    </message>
    <message>
        <source>Coord N</source>
        <translation>Koord. N</translation>
    </message>
    <message>
        <source>Size X</source>
        <translation>Leveys</translation>
    </message>
    <message>
        <source>Coord E</source>
        <translation>Koord. E</translation>
    </message>
    <message>
        <source>Size Y</source>
        <translation>Korkeus</translation>
    </message>
    <message>
        <source>Direction</source>
        <translation>Suunta</translation>
    </message>
    <message>
        <source>Corners Mode</source>
        <translation>Nurkat</translation>
    </message>
    <message>
        <source>Coord bl N</source>
        <translation>Lounais-N</translation>
    </message>
    <message>
        <source>Coord tr N</source>
        <translation>Koillis-N</translation>
    </message>
    <message>
        <source>Coord bl E</source>
        <translation>Lounais-E</translation>
    </message>
    <message>
        <source>Coord tr E</source>
        <translation>Koillis-E</translation>
    </message>
    <message>
        <source>Service</source>
        <translation>Karttapalvelu</translation>
    </message>
    <message>
        <source>Scale</source>
        <translation>Mittakaava</translation>
    </message>
    <message>
        <source>Layer</source>
        <translation>Karttataso</translation>
    </message>
    <message>
        <source>Layer Alpha%</source>
        <translation>Peittävyys %</translation>
    </message>
    <message>
        <source>Layer Alpha% up-down</source>
        <translation>Peittävyyden säädin</translation>
    </message>
    <message>
        <source>nobg</source>
        <translation>ei taustaa</translation>
    </message>
    <message>
        <source>Options</source>
        <translation>Valinnat</translation>
    </message>
    <message>
        <source>cachedonly</source>
        <translation>vain välimuistista</translation>
    </message>
    <message>
        <source>cache dir</source>
        <translation>kansio</translation>
    </message>
    <message>
        <source>Browse for the cache folder</source>
        <translation>Valitse välimuistikansio</translation>
    </message>
    <message>
        <source>palette</source>
        <translation>paletti</translation>
    </message>
    <message>
        <source>starttime (HHMM)</source>
        <translation>alkuaika (ttmm)</translation>
    </message>
    <message>
        <source>save type(s)</source>
        <translation>tallennusmuodot</translation>
    </message>
    <message>
        <source>overlap</source>
        <translation>limitys</translation>
    </message>
    <message>
        <source>Module options</source>
        <translation>Palvelun valinnat</translation>
    </message>
    <message>
        <source>orto (experimental, not fully tested)</source>
        <translation>ortokuva (kokeellinen)</translation>
    </message>
    <message>
        <source>Get Params</source>
        <translation>Hae sijainti</translation>
    </message>
    <message>
        <source>Help for Get Params</source>
        <translation>Ohje: Hae sijainti</translation>
    </message>
    <message>
        <source>ktjraja (experimental, not fully tested)</source>
        <translation>kiinteistörajat (kokeellinen)</translation>
    </message>
    <message>
        <source>terrain</source>
        <translation>maasto</translation>
    </message>
    <message>
        <source>orto</source>
        <translation>ortokuva</translation>
    </message>
    <message>
        <source>n/a</source>
        <translation>muut</translation>
    </message>
    <message>
        <source>Selected map service has no module options</source>
        <translation>Valitulla karttapalvelulla ei ole omia valintoja</translation>
    </message>
    <message>
        <source>Open map file after created</source>
        <translation>Avaa karttatiedosto, kun se on valmis</translation>
    </message>
    <message>
        <source>Simulate only (create command line, but do not start tilepull)</source>
        <translation>Vain kokeilu (luo komentorivi, mutta älä käynnistä tilepullia)</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>Ohje</translation>
    </message>
    <message>
        <source>Info</source>
        <translation>Tiedot</translation>
    </message>
    <message>
        <source>Click the link below to visit</source>
        <translation>Avaa sivusto alla olevasta linkistä</translation>
    </message>
    <message>
        <source>Site link</source>
        <translation>Sivustolinkki</translation>
    </message>
    <message>
        <source>Help for the buttons</source>
        <translation>Painikkeiden ohje</translation>
    </message>
    <message>
        <source>Log</source>
        <translation>Loki</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>Asetukset</translation>
    </message>
    <message>
        <source>Read me</source>
        <translation>Lueminut</translation>
    </message>
    <message>
        <source>Location of the Python interpreter (python3)</source>
        <translation>Python-tulkin sijainti (python3)</translation>
    </message>
    <message>
        <source>Browse for the Python interpreter</source>
        <translation>Valitse Python-tulkki</translation>
    </message>
    <message>
        <source>Location of the tilepull script (tilepull.py)</source>
        <translation>Tilepull-skriptin sijainti (tilepull.py)</translation>
    </message>
    <message>
        <source>Browse for the tilepull script</source>
        <translation>Valitse tilepull-skripti</translation>
    </message>
    <message>
        <source>URL of your favourite map site [not mandatory]</source>
        <translation>Suosikkikarttasivustosi osoite [vapaaehtoinen]</translation>
    </message>
    <message>
        <source>All files (*)</source>
        <translation>Kaikki tiedostot (*)</translation>
    </message>
    <message>
        <source>Python interpreter (python3 python)</source>
        <translation>Python-tulkki (python3 python)</translation>
    </message>
    <message>
        <source>Tilepull script (tilepull.py)</source>
        <translation>Tilepull-skripti (tilepull.py)</translation>
    </message>
    <message>
        <source>Select Cache Directory</source>
        <translation>Valitse välimuistikansio</translation>
    </message>
    <message>
        <source>the desktop could not open %1</source>
        <translation>työpöytä ei voinut avata osoitetta %1</translation>
    </message>
    <message>
        <source>Unable to launch your default browser. Reason: %1</source>
        <translation>Oletusselainta ei voi käynnistää. Syy: %1</translation>
    </message>
    <message>
        <source>Tilepull</source>
        <comment>the button that runs the fetch</comment>
        <translation>Hae kartta</translation>
    </message>
    <message>
        <source>cache dir</source>
        <comment>accessible name of the cache folder box</comment>
        <translation>välimuistikansio</translation>
    </message>
    <message>
        <source>Several browser windows show a web page. Which one shows the map?</source>
        <translation>Useassa selainikkunassa on verkkosivu. Missä niistä on kartta?</translation>
    </message>
    <message>
        <source>Get Params: %1</source>
        <translation>Hae sijainti: %1</translation>
    </message>
    <message>
        <source>Connect browsers…</source>
        <translation>Yhdistä selaimet…</translation>
    </message>
    <message>
        <source>Tells the web browsers of this user where Pullfront&apos;s browser link is and shows how to load its extension</source>
        <translation>Kertoo tämän käyttäjän verkkoselaimille, missä Pullfrontin selainyhteys on, ja näyttää, miten sen laajennus ladataan</translation>
    </message>
    <message>
        <source>Connect browsers</source>
        <translation>Yhdistä selaimet</translation>
    </message>
    <message>
        <source>Map tiles (address with {z}, {x} and {y})</source>
        <translation>Karttaruudut (osoite, jossa {z}, {x} ja {y})</translation>
    </message>
    <message>
        <source>Map…</source>
        <translation>Kartta…</translation>
    </message>
    <message>
        <source>Show the area on a map</source>
        <translation>Näytä alue kartalla</translation>
    </message>
    <message>
        <source>Get Params status</source>
        <translation>Hae sijainti -tila</translation>
    </message>
    <message>
        <source>Get Params cancelled.</source>
        <translation>Sijainnin haku peruttu.</translation>
    </message>
    <message>
        <source>Paste Address</source>
        <translation>Liitä osoite</translation>
    </message>
    <message>
        <source>Several browser windows show a web page.</source>
        <translation>Useassa selainikkunassa on verkkosivu.</translation>
    </message>
    <message>
        <source>Downloading %1. Esc cancels.</source>
        <translation>Ladataan %1. Esc peruu.</translation>
    </message>
    <message>
        <source>Asking the browsers. Esc cancels.</source>
        <translation>Kysytään selaimilta. Esc peruu.</translation>
    </message>
    <message>
        <source>Asking whether to read %1 directly.</source>
        <translation>Kysytään, saako %1 lukea suoraan.</translation>
    </message>
    <message>
        <source>Waiting for %1 to save its tabs: %2 s. Esc cancels.</source>
        <translation>Odotetaan, että %1 tallentaa välilehtensä: %2 s. Esc peruu.</translation>
    </message>
    <message>
        <source>Faster: start Firefox with its remote protocol (--remote-debugging-port), or drop or paste the map&apos;s address here.</source>
        <translation>Nopeammin: käynnistä Firefox etäprotokolla päällä (--remote-debugging-port) tai pudota tai liitä kartan osoite tähän.</translation>
    </message>
    <message>
        <source>Faster: drop or paste the map&apos;s address here.</source>
        <translation>Nopeammin: pudota tai liitä kartan osoite tähän.</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Peruuta</translation>
    </message>
    <message>
        <source>Read the page directly from Firefox? Pullfront switches on the desktop&apos;s accessibility interface while it runs; screen readers use the same interface. Firefox&apos;s windows are told to notice it, without coming to the front.</source>
        <translation>Luetaanko sivu suoraan Firefoxista? Pullfront kytkee työpöydän saavutettavuusrajapinnan päälle siksi aikaa, kun se on käynnissä; ruudunlukijat käyttävät samaa rajapintaa. Firefoxin ikkunoille ilmoitetaan muutoksesta tuomatta niitä eteen.</translation>
    </message>
</context>
<context>
    <name>pf::BalloonHint</name>
    <message>
        <source>Help balloon</source>
        <translation>Ohjekupla</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Sulje</translation>
    </message>
</context>
<context>
    <name>pf::BrowserConnect</name>
    <message>
        <source>Could not write %1: %2</source>
        <translation>Tiedostoa %1 ei voitu kirjoittaa: %2</translation>
    </message>
    <message>
        <source>The browser link program pullfront-browser-host is not beside %1</source>
        <translation>Selainyhteyden ohjelmaa pullfront-browser-host ei löydy Pullfrontin kansion %1 läheltä</translation>
    </message>
    <message>
        <source>%1: Get Params reads it through the desktop&apos;s accessibility interface; nothing is left to do.</source>
        <translation>%1: Hae sijainti lukee sen työpöydän saavutettavuusrajapinnan kautta; mitään ei tarvitse tehdä.</translation>
    </message>
    <message>
        <source>%1: Get Params reads its saved session, and live through the extension once it is loaded: open chrome://extensions, turn on Developer mode, choose &quot;Load unpacked&quot; and pick the folder %2.</source>
        <translation>%1: Hae sijainti lukee sen tallennetun istunnon, ja suoraan laajennuksen kautta, kun se on ladattu: avaa chrome://extensions, ota Kehittäjätila käyttöön, valitse &quot;Lataa pakkaamaton laajennus&quot; ja valitse kansio %2.</translation>
    </message>
    <message>
        <source>%1: Get Params reads its saved session; nothing is left to do.</source>
        <translation>%1: Hae sijainti lukee sen tallennetun istunnon; mitään ei tarvitse tehdä.</translation>
    </message>
    <message>
        <source>No browser that Pullfront knows is installed for you.</source>
        <translation>Sinulle ei ole asennettu yhtään selainta, jonka Pullfront tuntee.</translation>
    </message>
    <message>
        <source>The browsers now know where Pullfront&apos;s browser link is:</source>
        <translation>Selaimet tietävät nyt, missä Pullfrontin selainyhteys on:</translation>
    </message>
    <message>
        <source>A browser installed as a snap or a flatpak may not be allowed to start programs outside its sandbox; Get Params then asks it in its other ways.</source>
        <translation>Snap- tai flatpak-pakettina asennettu selain ei ehkä saa käynnistää ohjelmia eristyksensä ulkopuolella; Hae sijainti kysyy sitä silloin muilla tavoilla.</translation>
    </message>
</context>
<context>
    <name>pf::BrowserQuery</name>
    <message>
        <source>Could not establish web browser link. Open your web browser and try again.</source>
        <translation>Yhteyttä verkkoselaimeen ei saatu. Avaa verkkoselain ja yritä uudelleen.</translation>
    </message>
    <message>
        <source>%1, live</source>
        <translation>%1, luettu suoraan</translation>
    </message>
    <message>
        <source>%1, saved %2 s ago</source>
        <translation>%1, tallennettu %2 s sitten</translation>
    </message>
    <message>
        <source>An address dropped on the window, or pasted with Ctrl+V on the Get Params button, works with any browser.</source>
        <translation>Ikkunaan pudotettu tai Hae sijainti -painikkeeseen Ctrl+V:llä liitetty osoite toimii minkä tahansa selaimen kanssa.</translation>
    </message>
    <message>
        <source>The page on screen in %1 is not a web page (%2).</source>
        <translation>Selaimen %1 näkyvä sivu ei ole verkkosivu (%2).</translation>
    </message>
    <message>
        <source>%1 shows no page in an open window.</source>
        <translation>Selaimen %1 avoimissa ikkunoissa ei näy sivua.</translation>
    </message>
    <message>
        <source>%1 did not answer in time.</source>
        <translation>%1 ei vastannut ajoissa.</translation>
    </message>
</context>
<context>
    <name>pf::BrowserSource</name>
    <message>
        <source>%1 runs, but keeps no record of its tabs that Pullfront can read.</source>
        <translation>%1 on käynnissä, mutta sen välilehdistä ei ole tallennetta, jota Pullfront voisi lukea.</translation>
    </message>
    <message>
        <source>%1 runs, but its record of its tabs cannot be read.</source>
        <translation>%1 on käynnissä, mutta sen välilehtien tallennetta ei voi lukea.</translation>
    </message>
    <message>
        <source>Firefox runs, but the record of its tabs is damaged.</source>
        <translation>Firefox on käynnissä, mutta sen välilehtien tallenne on vioittunut.</translation>
    </message>
    <message>
        <source>Firefox runs, but has not saved its tabs since it started.</source>
        <translation>Firefox on käynnissä, mutta se ei ole tallentanut välilehtiään käynnistyksensä jälkeen.</translation>
    </message>
    <message>
        <source>Firefox runs, but does not answer through the desktop&apos;s accessibility interface.</source>
        <translation>Firefox on käynnissä, mutta se ei vastaa työpöydän saavutettavuusrajapinnan kautta.</translation>
    </message>
    <message>
        <source>Firefox answers from the next press, once you have switched to it.</source>
        <translation>Firefox vastaa seuraavasta painalluksesta alkaen, kun olet käynyt sen ikkunassa.</translation>
    </message>
</context>
<context>
    <name>pf::CheckedComboBox</name>
    <message>
        <source>&amp;Select all</source>
        <translation>&amp;Valitse kaikki</translation>
    </message>
    <message>
        <source>&amp;Deselect all</source>
        <translation>&amp;Poista valinnat</translation>
    </message>
</context>
<context>
    <name>pf::ConsoleView</name>
    <message>
        <source>Copy</source>
        <translation>Kopioi</translation>
    </message>
    <message>
        <source>Select All</source>
        <translation>Valitse kaikki</translation>
    </message>
</context>
<context>
    <name>pf::ConsoleWindow</name>
    <message>
        <source>Console output</source>
        <translation>Konsolin tuloste</translation>
    </message>
    <message>
        <source>[Process ended by signal %1 (%2)]</source>
        <translation>[Prosessi päättyi signaaliin %1 (%2)]</translation>
    </message>
    <message>
        <source>[Process ended with exit code %1]</source>
        <translation>[Prosessi päättyi, paluukoodi %1]</translation>
    </message>
</context>
<context>
    <name>pf::Desktop</name>
    <message>
        <source>Error</source>
        <translation>Virhe</translation>
    </message>
    <message>
        <source>Always</source>
        <translation>Aina</translation>
    </message>
</context>
<context>
    <name>pf::ExtensionSource</name>
    <message>
        <source>Browser extension</source>
        <translation>Selainlaajennus</translation>
    </message>
</context>
<context>
    <name>pf::GetParams</name>
    <message>
        <source>Not a web address: %1</source>
        <translation>Ei verkko-osoite: %1</translation>
    </message>
    <message>
        <source>dropped or pasted</source>
        <translation>pudotettu tai liitetty</translation>
    </message>
</context>
<context>
    <name>pf::HttpClient</name>
    <message>
        <source>Unsupported address: %1</source>
        <translation>Osoitetta ei tueta: %1</translation>
    </message>
    <message>
        <source>Page too large: %1</source>
        <translation>Sivu on liian suuri: %1</translation>
    </message>
    <message>
        <source>Line too long in the answer from %1</source>
        <translation>Liian pitkä rivi vastauksessa osoitteesta %1</translation>
    </message>
    <message>
        <source>Address too long to send: %1</source>
        <translation>Osoite on liian pitkä lähetettäväksi: %1</translation>
    </message>
    <message>
        <source>Operation timed out after %1 ms</source>
        <translation>Toiminto aikakatkaistiin %1 ms:n jälkeen</translation>
    </message>
</context>
<context>
    <name>pf::MapCapture</name>
    <message>
        <source>Could not extract parameters from %1</source>
        <translation>Sivulta %1 ei löytynyt koordinaatteja ja mittakaavaa</translation>
    </message>
</context>
<context>
    <name>pf::MenuStart</name>
    <message>
        <source>Pullfront cannot find your configuration folder: neither HOME nor XDG_CONFIG_HOME is set.</source>
        <translation>Pullfront ei löydä asetuskansiotasi: HOME tai XDG_CONFIG_HOME ei ole asetettu.</translation>
    </message>
    <message>
        <source>Pullfront does not start in %1: the way there goes through %2, a symbolic link of another user.</source>
        <translation>Pullfront ei käynnisty kansiossa %1: polku sinne kulkee toisen käyttäjän symbolisen linkin %2 kautta.</translation>
    </message>
    <message>
        <source>Pullfront does not start in %1: the way there has too many symbolic links.</source>
        <translation>Pullfront ei käynnisty kansiossa %1: polulla sinne on liian monta symbolista linkkiä.</translation>
    </message>
    <message>
        <source>Pullfront cannot make its folder %1:
%2</source>
        <translation>Pullfront ei voi luoda kansiotaan %1:
%2</translation>
    </message>
    <message>
        <source>Pullfront cannot enter its folder %1.</source>
        <translation>Pullfront ei pääse kansioonsa %1.</translation>
    </message>
    <message>
        <source>Pullfront does not start in %1: the folder belongs to another user, whose settings could run programs in your name.</source>
        <translation>Pullfront ei käynnisty kansiossa %1: kansio kuuluu toiselle käyttäjälle, jonka asetukset voisivat ajaa ohjelmia sinun nimissäsi.</translation>
    </message>
    <message>
        <source>Pullfront does not start in %1: other users can write to the folder. Take their write permission away (chmod go-w) and start Pullfront again.</source>
        <translation>Pullfront ei käynnisty kansiossa %1: muut käyttäjät voivat kirjoittaa kansioon. Poista heidän kirjoitusoikeutensa (chmod go-w) ja käynnistä Pullfront uudelleen.</translation>
    </message>
</context>
<context>
    <name>pf::Ownership</name>
    <message>
        <source>it belongs to %1</source>
        <translation>se kuuluu käyttäjälle %1</translation>
    </message>
    <message>
        <source>other users can write to it</source>
        <translation>muut käyttäjät voivat kirjoittaa siihen</translation>
    </message>
</context>
<context>
    <name>pf::Process</name>
    <message>
        <source>System Error.  Code: %1.
%2</source>
        <translation>Järjestelmävirhe. Koodi: %1.
%2</translation>
    </message>
    <message>
        <source>Cannot perform this operation when process is running.</source>
        <translation>Toimintoa ei voi suorittaa, kun prosessi on käynnissä.</translation>
    </message>
</context>
<context>
    <name>pf::ProfileFile</name>
    <message>
        <source>Unable to write to %1</source>
        <translation>Tiedostoon %1 ei voi kirjoittaa</translation>
    </message>
</context>
<context>
    <name>pf::RegularFile</name>
    <message>
        <source>not a regular file</source>
        <translation>ei tavallinen tiedosto</translation>
    </message>
    <message>
        <source>larger than %1</source>
        <translation>suurempi kuin %1</translation>
    </message>
</context>
<context>
    <name>pf::ScriptRunner</name>
    <message>
        <source>Set the locations of the Python interpreter and the tilepull script on the Settings page.</source>
        <translation>Anna Python-tulkin ja tilepull-skriptin sijainnit Asetukset-sivulla.</translation>
    </message>
    <message>
        <source>Unable to write %1: %2</source>
        <translation>Tiedostoon %1 ei voi kirjoittaa: %2</translation>
    </message>
    <message>
        <source>%1 belongs to %2, so Pullfront left it alone and wrote the output to %3.</source>
        <translation>%1 kuuluu käyttäjälle %2, joten Pullfront jätti sen ennalleen ja kirjoitti tulosteen tiedostoon %3.</translation>
    </message>
    <message>
        <source>%1 belongs to %2, but other users can write to it, so Pullfront left it alone and wrote the output to %3.</source>
        <translation>%1 kuuluu käyttäjälle %2, mutta muut käyttäjät voivat kirjoittaa siihen, joten Pullfront jätti sen ennalleen ja kirjoitti tulosteen tiedostoon %3.</translation>
    </message>
    <message>
        <source>Pullfront did not open %1: %2</source>
        <translation>Pullfront ei avannut tiedostoa %1: %2</translation>
    </message>
</context>
<context>
    <name>pf::SiteLink</name>
    <message>
        <source>%1 is not a web address</source>
        <translation>%1 ei ole verkko-osoite</translation>
    </message>
</context>
<context>
    <name>pf::TextResources</name>
    <message>
        <source>Unable to load text from resources. %1</source>
        <translation>Tekstiä ei voitu ladata resursseista. %1</translation>
    </message>
    <message>
        <source>Resource %1 not found</source>
        <translation>Resurssia %1 ei löytynyt</translation>
    </message>
</context>
<context>
    <name>pf::UpDown</name>
    <message>
        <source>Up</source>
        <translation>Ylös</translation>
    </message>
    <message>
        <source>Down</source>
        <translation>Alas</translation>
    </message>
</context>
<context>
    <name>pf::map::MapDock</name>
    <message>
        <source>Map</source>
        <translation>Kartta</translation>
    </message>
</context>
<context>
    <name>pf::map::MapFormLink</name>
    <message>
        <source>Not a number: the map cannot show this value.</source>
        <translation>Ei ole luku: karttaa ei voi näyttää tällä arvolla.</translation>
    </message>
</context>
<context>
    <name>pf::map::MapView</name>
    <message>
        <source>Map of the area</source>
        <translation>Alueen kartta</translation>
    </message>
    <message>
        <source>Arrow keys: pan the map.
Shift+arrow keys: move the area by a tenth of its size.
Ctrl+Shift+arrow keys: make the area larger (up, right) or smaller (down, left).
+ and -: zoom in and out. Home: show the whole area.
Esc: back to the form.
Mouse: drag the rectangle&apos;s corners, edges or inside to change the area; drag with Shift held to draw a new one.</source>
        <translation>Nuolinäppäimet: siirrä karttaa.
Vaihto+nuolinäppäimet: siirrä aluetta kymmenesosa sen koosta.
Ctrl+Vaihto+nuolinäppäimet: suurenna aluetta (ylös, oikealle) tai pienennä sitä (alas, vasemmalle).
+ ja -: lähennä ja loitonna. Home: näytä koko alue.
Esc: takaisin lomakkeelle.
Hiiri: muuta aluetta vetämällä suorakulmion kulmista, reunoista tai sisältä; piirrä uusi alue vetämällä vaihtonäppäin pohjassa.</translation>
    </message>
    <message>
        <source>The area: from the point N %1, E %2, %3 km wide and %4 km high, direction %5; the script places it from the point.</source>
        <translation>Alue: pisteestä N %1, E %2, %3 km leveä ja %4 km korkea, suunta %5; skripti sijoittaa alueen pisteestä.</translation>
    </message>
    <message>
        <source>The area: centre N %1, E %2, %3 km wide and %4 km high, given by its corners.</source>
        <translation>Alue: keskipiste N %1, E %2, %3 km leveä ja %4 km korkea, annettu kulmillaan.</translation>
    </message>
    <message>
        <source>The area: centre N %1, E %2, %3 km wide and %4 km high, direction C.</source>
        <translation>Alue: keskipiste N %1, E %2, %3 km leveä ja %4 km korkea, suunta C.</translation>
    </message>
    <message>
        <source>A marked box does not hold a number; the map shows the area as it was.</source>
        <translation>Merkityssä kentässä ei ole lukua; kartta näyttää alueen entisellään.</translation>
    </message>
    <message>
        <source>Fill in the coordinates to see the area on the map.</source>
        <translation>Täytä koordinaatit, niin alue näkyy kartalla.</translation>
    </message>
    <message>
        <source>Direction %1: the script places the area from this point, so no rectangle is drawn.</source>
        <translation>Suunta %1: skripti sijoittaa alueen tästä pisteestä, joten suorakulmiota ei piirretä.</translation>
    </message>
    <message>
        <source>The area lies outside what the map can show.</source>
        <translation>Alue on kartan näyttämän alueen ulkopuolella.</translation>
    </message>
    <message>
        <source>© OpenStreetMap contributors</source>
        <translation>© OpenStreetMapin tekijät</translation>
    </message>
</context>
<context>
    <name>pf::map::MapWindow</name>
    <message>
        <source>Map</source>
        <translation>Kartta</translation>
    </message>
    <message>
        <source>About the area</source>
        <translation>Tietoa alueesta</translation>
    </message>
    <message>
        <source>About the map tiles</source>
        <translation>Tietoa karttaruuduista</translation>
    </message>
    <message>
        <source>No map tiles: %1 The area is drawn on a plain grid.</source>
        <translation>Ei karttaruutuja: %1 Alue piirretään pelkälle ruudukolle.</translation>
    </message>
</context>
<context>
    <name>pf::map::Projection</name>
    <message>
        <source>Cannot transform map coordinates: %1</source>
        <translation>Karttakoordinaatteja ei voi muuntaa: %1</translation>
    </message>
</context>
<context>
    <name>pf::map::TileLoader</name>
    <message>
        <source>A map tile was larger than %1 KiB and was not loaded.</source>
        <translation>Karttaruutu oli suurempi kuin %1 KiB, eikä sitä ladattu.</translation>
    </message>
    <message>
        <source>The tile server did not answer in time.</source>
        <translation>Karttapalvelin ei vastannut ajoissa.</translation>
    </message>
    <message>
        <source>The tile server answered with HTTP status %1.</source>
        <translation>Karttapalvelin vastasi HTTP-tilakoodilla %1.</translation>
    </message>
    <message>
        <source>The tile server sent something that is not a map tile.</source>
        <translation>Karttapalvelin lähetti jotain, mikä ei ole karttaruutu.</translation>
    </message>
    <message>
        <source>The tile server cannot be reached: %1.</source>
        <translation>Karttapalvelimeen ei saada yhteyttä: %1.</translation>
    </message>
    <message>
        <source>The tile server %1 asks to be left alone for now (HTTP status %2); no tiles are asked from it until %3.</source>
        <translation>Karttapalvelin %1 pyytää odottamaan (HTTP-tilakoodi %2); siltä ei pyydetä karttaruutuja ennen kuin kello on %3.</translation>
    </message>
</context>
<context>
    <name>pf::settings</name>
    <message>
        <source>&apos;%1&apos; is not a valid integer value</source>
        <translation>&apos;%1&apos; ei ole kelvollinen kokonaisluku</translation>
    </message>
    <message>
        <source>Pullfront did not read %1: the file belongs to %2, and settings of another user could run programs in your name.</source>
        <translation>Pullfront ei lukenut tiedostoa %1: se kuuluu käyttäjälle %2, ja toisen käyttäjän asetukset voisivat ajaa ohjelmia sinun nimissäsi.</translation>
    </message>
    <message>
        <source>Pullfront did not read %1: the file belongs to %2, but other users can write to it, and their settings could run programs in your name.</source>
        <translation>Pullfront ei lukenut tiedostoa %1: se kuuluu käyttäjälle %2, mutta muut käyttäjät voivat kirjoittaa siihen, ja heidän asetuksensa voisivat ajaa ohjelmia sinun nimissäsi.</translation>
    </message>
    <message>
        <source>Pullfront starts with its defaults and will not save over that file. Start Pullfront from a folder of your own, or from the menu.</source>
        <translation>Pullfront käynnistyy oletusasetuksin eikä tallenna sen tiedoston päälle. Käynnistä Pullfront omasta kansiostasi tai valikosta.</translation>
    </message>
</context>
</TS>
