#!/usr/bin/env bash
# The core's folders are its layers: a file includes headers of its own folder and of folders
# below it, never of one above it or beside it. Prints every include that breaks the order, with
# its file and line, and exits 1 when there is one. Usage: check_layers.sh CORE_DIR
set -euo pipefail
core=${1:?usage: check_layers.sh CORE_DIR}
core=${core%/}

# Lowest first; folders in one entry are one layer and do not include each other.
layers=(common platform connection "catalogue terminal sftp" app bridge startup config shell)

declare -A rank
for i in "${!layers[@]}"; do
  for folder in ${layers[$i]}; do rank[$folder]=$i; done
done
top=${#layers[@]}  # files directly in core/ (the program's entry point) sit above every folder

include_re='include[[:space:]]*["<]([A-Za-z0-9_]+)/'
problems=()
for dir in "$core"/*/; do
  folder=$(basename "$dir")
  [[ -n ${rank[$folder]+set} ]] || problems+=("${dir%/}: folder has no place in the layer order")
done

while IFS= read -r found; do
  file=${found%%:*} rest=${found#*:}
  line=${rest%%:*} text=${rest#*:}
  [[ $text =~ $include_re ]] || continue
  target=${BASH_REMATCH[1]}
  [[ -n ${rank[$target]+set} ]] || continue  # a system or library header
  rel=${file#"$core"/}
  own="" own_rank=$top owner="the program's entry point"
  if [[ $rel == */* ]]; then
    own=${rel%%/*}
    [[ -n ${rank[$own]+set} ]] || continue  # already reported above
    own_rank=${rank[$own]} owner="$own/"
  fi
  [[ $target == "$own" ]] && continue
  (( rank[$target] < own_rank )) && continue
  problems+=("$file:$line: includes $target/, which is not below $owner")
done < <(grep -rnE --include='*.h' --include='*.cpp' '^[[:space:]]*#[[:space:]]*include[[:space:]]*["<]' "$core" |
         sort -t: -k1,1 -k2,2n)

if (( ${#problems[@]} )); then
  printf '%s\n' "${problems[@]}"
  order=$(printf ' < %s' "${layers[@]}")
  echo "layer order: ${order:3}"
  exit 1
fi
echo "core layers: every include points down"
