#!/usr/bin/env bash
# The main job: installs what the plug-in needs (not the tests' tools), builds
# the plug-in without the tests, installs the VST3
# bundle into ~/.vst3 with the factory presets in ~/.vst3/presets/QUIB/QUIBJOV,
# the LV2 bundle (presets included) into ~/.lv2 and the standalone app into
# ~/.local/bin (with a desktop entry and its icon), and renders a demo through
# the VST3 with quibjov-render: a sung phrase, the key and scale the tool
# suggests for it, and renders without and with "tune" (with a picture of
# what the tuner did and where the voice ended up).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
QUIBJOV_TESTS=OFF bash "$root/scripts/build.sh" Quibjov_VST3 Quibjov_LV2 Quibjov_Standalone quibjov-render quibjov_presets

bundle="$root/build/Quibjov_artefacts/Release/VST3/QUIBJOV.vst3"
render="$root/build/bin/quibjov-render"
install_dir="$HOME/.vst3"
mkdir -p "$install_dir"
rm -rf "$install_dir/QUIBJOV.vst3"
cp -R "$bundle" "$install_dir/"
echo "Installed $install_dir/QUIBJOV.vst3"

preset_dir="$install_dir/presets/QUIB/QUIBJOV"
mkdir -p "$preset_dir"
cp "$root/build/presets/vst3/"*.vstpreset "$preset_dir/"
echo "Installed the factory presets into $preset_dir"

lv2_bundle="$root/build/Quibjov_artefacts/Release/LV2/QUIBJOV.lv2"
lv2_dir="$HOME/.lv2"
mkdir -p "$lv2_dir"
rm -rf "$lv2_dir/QUIBJOV.lv2"
cp -R "$lv2_bundle" "$lv2_dir/"
echo "Installed $lv2_dir/QUIBJOV.lv2"

app_dir="$HOME/.local/bin"
icon="$HOME/.local/share/icons/quibjov.png"
mkdir -p "$app_dir" "$HOME/.local/share/applications" "$(dirname "$icon")"
install -m 755 "$root/build/Quibjov_artefacts/Release/Standalone/QUIBJOV" "$app_dir/QUIBJOV"
install -m 644 "$root/resources/QUIB_LOGO_RED.png" "$icon"
sed -e "s|^Exec=.*|Exec=$app_dir/QUIBJOV|" -e "s|^Icon=.*|Icon=$icon|" "$root/resources/quibjov.desktop" \
  > "$HOME/.local/share/applications/quibjov.desktop"
echo "Installed $app_dir/QUIBJOV (run it as QUIBJOV, or from the desktop's menu)"

out="$root/out"
mkdir -p "$out"
"$render" --generate-demo "$out/demo-input.wav"
"$render" --plugin "$install_dir/QUIBJOV.vst3" --in "$out/demo-input.wav" --out "$out/demo-tune-off.wav" \
  --tail 1.5
"$render" --plugin "$install_dir/QUIBJOV.vst3" --in "$out/demo-input.wav" --out "$out/demo-tuned.wav" \
  --set tune=On --set key=A --set "scale=Minor Pentatonic" --tail 1.5 --pitch-plot "$out/demo-tuned-pitch.png"
echo "Key suggestion for the demo input:"
"$render" --suggest-key --in "$out/demo-input.wav" | sed 's/^/  /'
echo "Demo input:          $out/demo-input.wav"
echo "Rendered (tune off): $out/demo-tune-off.wav"
echo "Rendered (tune on):  $out/demo-tuned.wav"
echo "What the tuner did:  $out/demo-tuned-pitch.png"
