#!/usr/bin/env bash
# Serves the page's folder on this machine only (in the build's
# precompressed copies: scripts/serve-web.py), and says where.
#
#   serve-web.sh FOLDER [PORT]     (default port 8000)
set -euo pipefail
folder=$1 port=${2:-8000}
[[ -f $folder/index.html ]] || { echo "serve-web: no page in $folder (make web)" >&2; exit 1; }
echo "Serving the page at http://127.0.0.1:$port/ (Ctrl-C stops)"
exec python3 "$(dirname "$0")/serve-web.py" "$folder" "$port"
