#!/usr/bin/env bash
# Renders the gallery and opens it in headless Chromium: every image must
# have loaded (naturalWidth > 0) and every effect of `corvel --list` must
# have its section on the page.
#
#     gallery_check.sh CORVEL PHOTO_DIR WORK_DIR
set -euo pipefail
corvel=$1 photos=$2 work=$3
rm -rf "$work" && mkdir -p "$work"
"$corvel" --gallery "$work/gallery" "$photos"/*.png >/dev/null

# A page beside the gallery that looks into it and writes what it saw.
cat > "$work/check.html" <<'HTML'
<!DOCTYPE html><html><body><iframe id="g" src="gallery/index.html"></iframe><pre id="out">waiting</pre>
<script>
document.getElementById('g').onload = () => {
  const doc = document.getElementById('g').contentDocument;
  const images = [...doc.images];
  const broken = images.filter(i => !(i.complete && i.naturalWidth > 0)).map(i => i.getAttribute('src'));
  const effects = [...doc.querySelectorAll('section.effect')].map(s => s.id);
  document.getElementById('out').textContent =
    'IMAGES ' + images.length + ' BROKEN [' + broken.join(' ') + '] EFFECTS ' + effects.join(' ') + ' END';
};
</script></body></html>
HTML

dom=$(chromium --headless=new --no-sandbox --disable-gpu --allow-file-access-from-files \
        --virtual-time-budget=20000 --dump-dom "file://$work/check.html" 2>/dev/null)
result=$(grep -o 'IMAGES [0-9].*END' <<<"$dom" | head -1) || { echo "the page did not report: $dom" | head -c 2000; exit 1; }
echo "$result"
images=$(awk '{print $2}' <<<"$result")
[ "$images" -gt 0 ] || { echo "no images"; exit 1; }
grep -q 'BROKEN \[\]' <<<"$result" || { echo "images that did not load"; exit 1; }
for effect in $("$corvel" --list | awk '{print $1}'); do
  grep -qw -- "$effect" <<<"${result#*EFFECTS}" || { echo "the page lacks $effect"; exit 1; }
done
echo "gallery shows every effect"
