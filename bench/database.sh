#!/bin/sh
# Database write and load figures: saveAll of N tasks in one transaction
# against the same rows written one transaction per task, and the load of N
# rows. Runs on a real file in FOLDER (default: the current directory), since
# a RAM disk hides the cost of each transaction's sync.
#
#   bench/database.sh BUILD_DIR [FOLDER] [TASKS] [RUNS]
set -eu
build=${1:?usage: database.sh BUILD_DIR [FOLDER] [TASKS] [RUNS]}
folder=${2:-$(pwd)}
tasks=${3:-1000}
runs=${4:-7}
cmake --build "$build" --target orvane-database-bench >/dev/null
exec "$build/tests/data/orvane-database-bench" --tasks "$tasks" --runs "$runs" --dir "$folder"
