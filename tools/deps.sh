#!/usr/bin/env bash
# Installs the Debian 12 packages Lupe needs, when any is missing:
#
#   tools/deps.sh run    what building and running need, and the private X server, window
#                        manager and tools that tools/run.sh's screenshot uses where there is no
#                        display (tools/run.sh)
#   tools/deps.sh test   all that, and the desktops, programs and tools the tests, the checks and
#                        the benchmarks use (tools/test.sh, .ci/run); the default
#
# Quiet when everything is there; needs root (or sudo) only when something is missing.
set -euo pipefail

set_name=${1:-test}
if [[ $set_name != run && $set_name != test ]]; then
    echo "usage: tools/deps.sh [run|test]" >&2
    exit 2
fi

packages=(
    # build
    build-essential cmake pkg-config
    qt6-base-dev qt6-tools-dev qt6-tools-dev-tools libqt6uitools6 qt6-qpa-plugins
    # the translations: lupdate and lrelease
    qt6-l10n-tools
    libxcb1-dev libxcb-shm0-dev libxcb-randr0-dev libxcb-damage0-dev libxcb-xfixes0-dev
    libxcb-xinput-dev
    # start-up: fontconfig read on a thread of its own while the program connects
    libfontconfig-dev
    # run: the form font's stand-in, and Qt's own translations (the file dialog, the buttons of
    # a message, Qt's error texts in the program's language)
    fonts-liberation qt6-translations-l10n
    # Wayland desktops: the screen through the desktop portal and PipeWire
    libpipewire-0.3-dev
    # reading aloud: speech-dispatcher's client library, the server it starts, and espeak-ng
    # as its voice
    libspeechd-dev speech-dispatcher speech-dispatcher-espeak-ng
    # text read from the screen's picture where a program tells none: Tesseract with its
    # German and English data
    libtesseract-dev tesseract-ocr-deu tesseract-ocr-eng
    # tools/run.sh without a display: X server, window manager, the desktop picture and the
    # screenshot, the pointer moved over it
    xvfb xauth openbox x11-utils imagemagick xdotool
)
bare_packages=()
kde_unpacked=()
if [[ $set_name == test ]]; then
    packages+=(
        # tests on Wayland: a headless GNOME Shell with its portals and PipeWire, and the
        # system's Python bindings that draw a native Wayland window and move the desktop's
        # pointer
        gnome-shell mutter xdg-desktop-portal xdg-desktop-portal-gnome pipewire wireplumber dbus
        # ... with GNOME's settings daemon for X11 programs (gsd-xsettings) on scaled desktops
        gnome-settings-daemon
        python3-gi python3-gi-cairo gir1.2-gtk-3.0 gstreamer1.0-pipewire gir1.2-gstreamer-1.0
        gstreamer1.0-plugins-base
        # tests: the tools that drive and read the screen, and the test scripts' Python
        x11-xserver-utils x11-apps python3
        # following the keyboard focus: the accessibility bus and a private D-Bus session for
        # the tests (gdbus), a GTK 3 program to follow, and the clipboard read back
        at-spi2-core libglib2.0-bin xclip
        # ... and the programs people type in, followed in the tests: a browser of each engine,
        # a word processor on GTK 3 and a VTE terminal
        firefox-esr chromium libreoffice-writer libreoffice-gtk3 xfce4-terminal
        # the program's own accessibility tree read through AT-SPI in the tests, and a screen
        # reader that speaks it (through speech-dispatcher)
        gir1.2-atspi-2.0 orca speech-dispatcher
        # the large text over a picture of text read back from the view: Tesseract's command
        tesseract-ocr
        # checks: formatting, and the sanitizer runtimes that come with gcc
        clang-format libasan8 libubsan1
        # packaging: the .deb (dpkg-shlibdeps) and the validators of the desktop entry and
        # metadata
        dpkg-dev desktop-file-utils appstream
        # benchmarks: X resources a client holds (bench/soak.sh), the pointer moved as a mouse
        # moves it (bench/peers.sh)
        xrestop libxcb-xtest0-dev
    )
    # Installed without what they recommend (which is the rest of Plasma): tests on KDE
    # Plasma's compositor, KWin headless, Qt 5's Wayland platform for KDE's portal backend and
    # the QML modules its screen-sharing dialog is made of
    bare_packages=(kwin-wayland qtwayland5 qml-module-org-kde-kirigami2
        qml-module-qtquick-controls2 qml-module-qtquick-layouts qml-module-org-kde-pipewire)
    # KDE's portal backend and Plasma's workspace (more of the dialog's QML) are unpacked into
    # kde_dir, not installed (what they need is): installed, they register D-Bus services that
    # every other desktop session then starts, the portal backend for its Settings (it outlives
    # its bus and holds the test's output open) and a notification service that waits 25 s for
    # a Plasma shell. tools/kde-session.sh runs them from there.
    kde_unpacked=(xdg-desktop-portal-kde plasma-workspace)
fi
kde_dir=/var/lib/lupe-kde

# One query for all: packages dpkg does not know are simply absent from its answer.
installed=" $(dpkg-query -W -f='${Package} ${db:Status-Status}\n' "${packages[@]}" \
    "${bare_packages[@]}" 2>/dev/null |
    awk '$2 == "installed" { sub(/:.*/, "", $1); printf "%s ", $1 }' || true) "
missing=() bare_missing=()
for p in "${packages[@]}"; do
    [[ "$installed" == *" $p "* ]] || missing+=("$p")
done
for p in "${bare_packages[@]}"; do
    [[ "$installed" == *" $p "* ]] || bare_missing+=("$p")
done
unpack=false
[[ ${#kde_unpacked[@]} -gt 0 && ! -f $kde_dir/unpacked ]] && unpack=true
[[ ${#missing[@]} -eq 0 && ${#bare_missing[@]} -eq 0 && $unpack == false ]] && exit 0

echo "deps ($set_name): installing ${missing[*]} ${bare_missing[*]}" \
    "${kde_unpacked[*]:+(unpacking ${kde_unpacked[*]})}" >&2
sudo=()
if [[ $(id -u) -ne 0 ]]; then
    command -v sudo >/dev/null || {
        echo "deps: missing packages and not root: ${missing[*]} ${bare_missing[*]}" >&2
        exit 1
    }
    sudo=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! "${sudo[@]}" apt-get update -qq >"$log" 2>&1 ||
    { [[ ${#missing[@]} -gt 0 ]] &&
        ! "${sudo[@]}" apt-get install -y -qq "${missing[@]}" >>"$log" 2>&1; } ||
    { [[ ${#bare_missing[@]} -gt 0 ]] &&
        ! "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${bare_missing[@]}" \
            >>"$log" 2>&1; }; then
    cat "$log" >&2
    echo "deps: apt-get failed" >&2
    exit 1
fi
if [[ $unpack == true ]]; then
    # What apt would install with them, but them.
    needed=$(apt-get install -s --no-install-recommends "${kde_unpacked[@]}" 2>>"$log" |
        awk '$1 == "Inst" { print $2 }' | grep -vxF "${kde_unpacked[@]/#/-e}" || true)
    debs=$(mktemp -d)
    # shellcheck disable=SC2086 # one word a package
    if { [[ -z $needed ]] ||
        "${sudo[@]}" apt-get install -y -qq --no-install-recommends $needed >>"$log" 2>&1; } &&
        (cd "$debs" && chmod 0755 . && "${sudo[@]}" apt-get download "${kde_unpacked[@]}") \
            >>"$log" 2>&1; then
        "${sudo[@]}" mkdir -p "$kde_dir"
        for deb in "$debs"/*.deb; do
            "${sudo[@]}" dpkg -x "$deb" "$kde_dir"
        done
        "${sudo[@]}" touch "$kde_dir/unpacked"
    else
        cat "$log" >&2
        echo "deps: could not unpack ${kde_unpacked[*]}" >&2
        rm -rf "$debs"
        exit 1
    fi
    rm -rf "$debs"
fi
