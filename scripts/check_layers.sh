#!/usr/bin/env bash
# Fails when a source file includes a header of a layer above its own. The layers, bottom to top; converters and
# export stand side by side and may not include each other. src/gui and tools/ may use every core layer.
set -euo pipefail
cd "$(dirname "$0")/.."

layers=(platform base model "converters export" config evaluation receiver program gui)

rank_of() {
    local i
    for i in "${!layers[@]}"; do
        for l in ${layers[$i]}; do
            [ "$l" = "$1" ] && { echo "$i"; return; }
        done
    done
    echo -1
}

status=0
for dir in src/*/; do
    own=$(basename "$dir")
    own_rank=$(rank_of "$own")
    [ "$own_rank" -ge 0 ] || continue
    while IFS=: read -r file line text; do
        target=$(sed -E 's/.*#include "([a-z_]+)\/.*/\1/' <<<"$text")
        target_rank=$(rank_of "$target")
        [ "$target_rank" -ge 0 ] || continue
        if [ "$target" != "$own" ] && [ "$target_rank" -ge "$own_rank" ]; then
            echo "$file:$line: $own includes $target (${text#*#})"
            status=1
        fi
    done < <(grep -rn -E '^\s*#\s*include "[a-z_]+/' "$dir" || true)
done
if [ "$status" -ne 0 ]; then
    echo "An include goes against the direction of the layers (see the README's layout table)."
fi
exit "$status"
