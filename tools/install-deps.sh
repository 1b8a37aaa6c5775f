#!/usr/bin/env bash
# Puts every Debian package Vantrel needs on a Debian 12 (bookworm) machine. Safe to run again: packages that are
# already there are left alone and the backports entry is only written once.
set -euo pipefail

if [ "$(id -u)" -ne 0 ]; then
    exec sudo -E bash "$0" "$@"
fi

export DEBIAN_FRONTEND=noninteractive

# The software Vulkan device of bookworm's own Mesa lacks descriptor indexing, so Mesa comes from bookworm-backports.
# The backports entry reuses the Debian mirror apt already uses, read from apt's own deb822 entry, so that no host
# name is written here and a machine behind a local mirror keeps using it.
backports=/etc/apt/sources.list.d/vantrel-bookworm-backports.sources
if [ ! -f "$backports" ]; then
    mirror=""
    keyring=""
    for f in /etc/apt/sources.list.d/*.sources; do
        [ -f "$f" ] || continue
        # Walk the stanzas and keep the first one whose suites include plain "bookworm".
        read -r mirror keyring < <(awk '
            function flush() {
                if (!done && suites ~ /(^| )bookworm( |$)/ && uris != "") { print uris, (key == "" ? "-" : key); done = 1 }
                uris = ""; suites = ""; key = ""
            }
            /^[[:space:]]*$/ { flush(); next }
            /^[[:space:]]*#/ { next }
            /^URIs:/ { sub(/^URIs:[[:space:]]*/, ""); split($0, a, " "); uris = a[1] }
            /^Suites:/ { sub(/^Suites:[[:space:]]*/, ""); suites = $0 }
            /^Signed-By:/ { sub(/^Signed-By:[[:space:]]*/, ""); key = $0 }
            END { flush() }' "$f") || true
        [ -n "$mirror" ] && break
    done
    if [ -z "$mirror" ] && [ -f /etc/apt/sources.list ]; then
        mirror=$(awk '$1 == "deb" && $3 == "bookworm" { print $2; exit }' /etc/apt/sources.list)
        keyring="-"
    fi
    if [ -z "$mirror" ]; then
        echo "install-deps: no Debian bookworm entry found in apt's sources; cannot enable bookworm-backports" >&2
        exit 1
    fi
    {
        echo "Types: deb"
        echo "URIs: $mirror"
        echo "Suites: bookworm-backports"
        echo "Components: main"
        if [ -n "$keyring" ] && [ "$keyring" != "-" ]; then echo "Signed-By: $keyring"; fi
    } > "$backports"
    echo "install-deps: enabled bookworm-backports from $mirror"
fi

packages=(
    build-essential cmake ninja-build pkg-config ccache git iproute2 util-linux clang-format
    libgtest-dev libgmock-dev libbenchmark-dev
    juce-modules-source libwebkit2gtk-4.0-dev libgtk-3-dev
    glslang-dev glslang-tools spirv-cross libspirv-cross-c-shared-dev libvulkan-dev vulkan-tools vulkan-validationlayers
    libtinyxml2-dev rapidjson-dev libminizip-dev zlib1g-dev libcpp-httplib-dev libcxxopts-dev libconcurrentqueue-dev
    libfreetype-dev libdw-dev libelf-dev
    # The 2D layer embeds Noto Sans and Noto Mono at build time; its tests also read DejaVu Sans (which kerns) and
    # DejaVu Math TeX Gyre (which has no replacement character)
    fonts-noto-core fonts-noto-mono fonts-dejavu-core fonts-dejavu-extra
    libx11-dev libxext-dev libxrandr-dev libxinerama-dev libxcursor-dev libasound2-dev libcurl4-openssl-dev
    xvfb xauth xdotool imagemagick locales
    # Hand checks of the REST server send requests with curl, paths kept as written (--path-as-is)
    curl
    # The Vulkan view demo's tests capture the screen with xwd and read the output window's map state with xwininfo
    x11-apps x11-utils
    # "dot" renders the frame-graph dump; the tests check the dumped images with tiffinfo
    graphviz libtiff-tools
    # The render command writes its pictures as PNG
    libpng-dev
    # The sampler page's tests load it in headless Chromium
    chromium
)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ! dpkg-query -W -f='${Version}' mesa-vulkan-drivers 2>/dev/null | grep -q bpo; then
    need_mesa=1
else
    need_mesa=0
fi

if [ "${#missing[@]}" -gt 0 ] || [ "$need_mesa" -eq 1 ]; then
    apt-get update -q
fi
if [ "${#missing[@]}" -gt 0 ]; then
    apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
if [ "$need_mesa" -eq 1 ]; then
    apt-get install -y -q --no-install-recommends -t bookworm-backports mesa-vulkan-drivers
fi

# The logger and text code set the en_US.UTF-8 locale and fall back to C.UTF-8; make the first one exist.
if ! locale -a 2>/dev/null | grep -qi '^en_US\.utf-\?8$'; then
    sed -i 's/^# *en_US.UTF-8 UTF-8/en_US.UTF-8 UTF-8/' /etc/locale.gen
    locale-gen >/dev/null
fi
echo "install-deps: done"
