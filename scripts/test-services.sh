# Sourced by scripts/test and scripts/test-services. start_test_services starts what the tests need and
# exports where to reach it; stop_test_services stops all of it. The database servers and the secret
# store join here.
#
# The database servers run from throw-away data folders in one temporary folder, listen on free loopback
# ports only and accept one login with a random password, so parallel runs never meet. Passwords stay out
# of command lines: clients get them on standard input or in a file readable by the owner alone.

start_test_services() {
  _tabulon_services_dir=$(mktemp -d "${TMPDIR:-/tmp}/tabulon-services.XXXXXX") || return 1
  # The PostgreSQL server runs as its own user when we are root and must reach its folders.
  chmod 755 "$_tabulon_services_dir"
  export TABULON_TEST_SERVICES_DIR=$_tabulon_services_dir
  _tabulon_make_tls || { echo "test-services: the test CA could not be made" >&2; return 1; }
  _tabulon_start_postgresql || { echo "test-services: PostgreSQL did not start" >&2; return 1; }
  _tabulon_start_pgstandby || { echo "test-services: the PostgreSQL standby did not start" >&2; return 1; }
  _tabulon_start_mariadb || { echo "test-services: MariaDB did not start" >&2; return 1; }
  _tabulon_start_sshd || { echo "test-services: sshd did not start" >&2; return 1; }
}

stop_test_services() {
  local dir=${_tabulon_services_dir:-${TABULON_TEST_SERVICES_DIR:-}}
  [[ -n "$dir" && -d "$dir" ]] || return 0
  _tabulon_stop_sshd "$dir"
  _tabulon_stop_mariadb "$dir"
  _tabulon_stop_pgstandby "$dir"
  _tabulon_stop_postgresql "$dir"
  rm -rf "$dir"
  _tabulon_services_dir=
  unset TABULON_TEST_SERVICES_DIR
}

# --- helpers ------------------------------------------------------------------------------------------

_tabulon_random_secret() {
  # 24 letters and digits: no character that needs quoting anywhere.
  LC_ALL=C tr -dc 'A-Za-z0-9' </dev/urandom | head -c 24
}

# Prints a loopback port that nothing listens on. The server may still lose it to a race; callers retry.
_tabulon_free_port() {
  local port
  for _ in $(seq 1 100); do
    port=$((20000 + RANDOM % 40000))
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
      echo "$port"
      return 0
    fi
  done
  return 1
}

# Runs a command as the PostgreSQL server's user: `postgres` when we are root, ourselves otherwise.
_tabulon_as_postgres() {
  if [[ $(id -u) -eq 0 ]]; then
    runuser -u postgres -- "$@"
  else
    "$@"
  fi
}

_tabulon_pg_bin() {
  local bin
  for bin in /usr/lib/postgresql/15/bin /usr/lib/postgresql/*/bin; do
    [[ -x "$bin/initdb" ]] && { echo "$bin"; return 0; }
  done
  return 1
}

# --- TLS ----------------------------------------------------------------------------------------------

# A throw-away CA, a server certificate for 127.0.0.1 only (so "localhost" is the wrong name), a client
# certificate, and a second CA that signed none of them. Both servers run with TLS on.
_tabulon_make_tls() {
  local dir=$_tabulon_services_dir/tls
  mkdir -p "$dir"
  local ec=(-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes)
  (
    cd "$dir" || exit 1
    openssl req -x509 "${ec[@]}" -keyout ca.key -out ca.crt -days 2 -subj "/CN=Tabulon Test CA" &&
      openssl req -x509 "${ec[@]}" -keyout other-ca.key -out other-ca.crt -days 2 -subj "/CN=Another CA" &&
      openssl req "${ec[@]}" -keyout server.key -out server.csr -subj "/CN=127.0.0.1" &&
      printf 'subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' >server.ext &&
      openssl x509 -req -in server.csr -CA ca.crt -CAkey ca.key -CAcreateserial -out server.crt -days 2 \
        -extfile server.ext &&
      openssl req "${ec[@]}" -keyout client.key -out client.csr -subj "/CN=tabulon" &&
      printf 'basicConstraints=CA:FALSE\nextendedKeyUsage=clientAuth\n' >client.ext &&
      openssl x509 -req -in client.csr -CA ca.crt -CAkey ca.key -CAcreateserial -out client.crt -days 2 \
        -extfile client.ext
  ) >"$dir/openssl.log" 2>&1 || { cat "$dir/openssl.log" >&2; return 1; }
  chmod 600 "$dir"/*.key
  export TABULON_TEST_TLS_CA=$dir/ca.crt
  export TABULON_TEST_TLS_OTHER_CA=$dir/other-ca.crt
  export TABULON_TEST_TLS_CLIENT_CERT=$dir/client.crt
  export TABULON_TEST_TLS_CLIENT_KEY=$dir/client.key
}

# --- PostgreSQL ---------------------------------------------------------------------------------------

_tabulon_start_postgresql() {
  local dir=$_tabulon_services_dir/postgresql bin port password attempt
  bin=$(_tabulon_pg_bin) || { echo "test-services: no PostgreSQL server installed" >&2; return 1; }
  mkdir -p "$dir/socket"
  # The server's own copy of its key: PostgreSQL wants it private to the user it runs as.
  cp "$_tabulon_services_dir/tls/server.crt" "$_tabulon_services_dir/tls/server.key" \
    "$_tabulon_services_dir/tls/ca.crt" "$dir/"
  chmod 600 "$dir/server.key"
  [[ $(id -u) -eq 0 ]] && chown -R postgres:postgres "$dir"
  _tabulon_as_postgres "$bin/initdb" -D "$dir/data" -U postgres -E UTF8 --locale=C.UTF-8 \
    --auth-local=trust --auth-host=scram-sha-256 >"$dir/initdb.log" 2>&1 || {
    cat "$dir/initdb.log" >&2
    return 1
  }
  for attempt in 1 2 3 4 5; do
    port=$(_tabulon_free_port) || return 1
    if _tabulon_as_postgres "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 \
      -o "-p $port -k $dir/socket -c listen_addresses=127.0.0.1 -c ssl=on -c ssl_cert_file=$dir/server.crt -c ssl_key_file=$dir/server.key -c ssl_ca_file=$dir/ca.crt" \
      start >/dev/null 2>&1; then
      break
    fi
    port=
  done
  [[ -n "$port" ]] || { tail -n 20 "$dir/server.log" >&2; return 1; }
  echo "$port" >"$dir/port"

  password=$(_tabulon_random_secret)
  # CREATEDB: every test program works in a database of its own.
  _tabulon_as_postgres "$bin/psql" -X -q -v ON_ERROR_STOP=1 -h "$dir/socket" -p "$port" -U postgres \
    -d postgres >/dev/null <<SQL || return 1
CREATE ROLE tabulon LOGIN CREATEDB PASSWORD '$password';
CREATE DATABASE tabulon OWNER tabulon;
SQL
  (umask 077 && printf '%s' "$password" >"$_tabulon_services_dir/postgresql-password")

  export TABULON_TEST_PG_HOST=127.0.0.1
  export TABULON_TEST_PG_PORT=$port
  export TABULON_TEST_PG_USER=tabulon
  export TABULON_TEST_PG_PASSWORD=$password
  export TABULON_TEST_PG_DATABASE=tabulon
}

_tabulon_stop_postgresql() {
  local dir=$1/postgresql bin
  [[ -f "$dir/data/postmaster.pid" ]] || return 0
  bin=$(_tabulon_pg_bin) || return 0
  _tabulon_as_postgres "$bin/pg_ctl" -D "$dir/data" -m fast -w stop >/dev/null 2>&1 || true
}

# --- PostgreSQL standby -------------------------------------------------------------------------------

# A hot standby of the PostgreSQL server above, copied with pg_basebackup -R and streaming from it, on a
# port of its own: the same login and databases, every write refused. The replication role's password
# lives in a passfile only the server's user can read, which the copy and the standby's connection use.
_tabulon_start_pgstandby() {
  local primary=$_tabulon_services_dir/postgresql dir=$_tabulon_services_dir/pgstandby bin port password
  local primary_port attempt
  bin=$(_tabulon_pg_bin) || return 1
  primary_port=$(cat "$primary/port")
  mkdir -p "$dir/socket"
  password=$(_tabulon_random_secret)
  _tabulon_as_postgres "$bin/psql" -X -q -v ON_ERROR_STOP=1 -h "$primary/socket" -p "$primary_port" \
    -U postgres -d postgres >/dev/null <<SQL || return 1
CREATE ROLE tabulon_replica LOGIN REPLICATION PASSWORD '$password';
SQL
  (umask 077 && printf '127.0.0.1:%s:*:tabulon_replica:%s\n' "$primary_port" "$password" >"$dir/passfile")
  [[ $(id -u) -eq 0 ]] && chown -R postgres:postgres "$dir"
  # initdb's own rules let a replication login in from 127.0.0.1 with a password.
  _tabulon_as_postgres env PGPASSFILE="$dir/passfile" "$bin/pg_basebackup" -h 127.0.0.1 -p "$primary_port" \
    -U tabulon_replica -w -D "$dir/data" -R -X stream -c fast >"$dir/basebackup.log" 2>&1 || {
    cat "$dir/basebackup.log" >&2
    return 1
  }
  # The primary's TLS files are its own; the standby serves without them.
  for attempt in 1 2 3 4 5; do
    port=$(_tabulon_free_port) || return 1
    if _tabulon_as_postgres env PGPASSFILE="$dir/passfile" "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" \
      -w -t 60 -o "-p $port -k $dir/socket -c listen_addresses=127.0.0.1 -c hot_standby=on" \
      start >/dev/null 2>&1; then
      break
    fi
    port=
  done
  [[ -n "$port" ]] || { tail -n 20 "$dir/server.log" >&2; return 1; }
  echo "$port" >"$dir/port"
  export TABULON_TEST_PGSTANDBY_HOST=127.0.0.1
  export TABULON_TEST_PGSTANDBY_PORT=$port
  export TABULON_TEST_PGSTANDBY_USER=tabulon
  export TABULON_TEST_PGSTANDBY_DATABASE=tabulon
}

_tabulon_stop_pgstandby() {
  local dir=$1/pgstandby bin
  [[ -f "$dir/data/postmaster.pid" ]] || return 0
  bin=$(_tabulon_pg_bin) || return 0
  _tabulon_as_postgres "$bin/pg_ctl" -D "$dir/data" -m fast -w stop >/dev/null 2>&1 || true
}

# --- MariaDB ------------------------------------------------------------------------------------------

_tabulon_start_mariadb() {
  local dir=$_tabulon_services_dir/mariadb port password attempt alive os_user
  os_user=$(id -un)
  mkdir -p "$dir"
  # The server's own administrator logs in through the socket as the operating-system user; nothing
  # else gets in without a password.
  mariadb-install-db --no-defaults --datadir="$dir/data" --user="$os_user" \
    --auth-root-authentication-method=socket --skip-test-db >"$dir/install.log" 2>&1 || {
    cat "$dir/install.log" >&2
    return 1
  }
  local admin=(--no-defaults --socket="$dir/socket" --user="$os_user")
  [[ $(id -u) -eq 0 ]] && admin=(--no-defaults --socket="$dir/socket" --user=root)
  for attempt in 1 2 3 4 5; do
    port=$(_tabulon_free_port) || return 1
    setsid mariadbd --no-defaults --datadir="$dir/data" --user="$os_user" --bind-address=127.0.0.1 \
      --port="$port" --socket="$dir/socket" --pid-file="$dir/mariadbd.pid" --skip-name-resolve \
      --character-set-server=utf8mb4 --collation-server=utf8mb4_unicode_ci \
      --ssl-ca="$_tabulon_services_dir/tls/ca.crt" --ssl-cert="$_tabulon_services_dir/tls/server.crt" \
      --ssl-key="$_tabulon_services_dir/tls/server.key" \
      --log-error="$dir/server.log" </dev/null >/dev/null 2>&1 &
    echo $! >"$dir/server.pid"
    alive=
    for _ in $(seq 1 300); do
      if mariadb-admin "${admin[@]}" --connect-timeout=2 ping >/dev/null 2>&1; then
        alive=yes
        break
      fi
      kill -0 "$(cat "$dir/server.pid")" 2>/dev/null || break
      sleep 0.1
    done
    [[ -n "$alive" ]] && break
    kill "$(cat "$dir/server.pid")" 2>/dev/null || true
    port=
  done
  [[ -n "$port" ]] || { tail -n 20 "$dir/server.log" >&2; return 1; }
  echo "$port" >"$dir/port"

  password=$(_tabulon_random_secret)
  # Every privilege on this throw-away server: each test program makes its own database, and the tests
  # change the global SQL mode and end other sessions of the same user.
  mariadb "${admin[@]}" <<SQL || return 1
CREATE USER 'tabulon'@'127.0.0.1' IDENTIFIED BY '$password';
GRANT ALL PRIVILEGES ON *.* TO 'tabulon'@'127.0.0.1' WITH GRANT OPTION;
CREATE DATABASE tabulon CHARACTER SET utf8mb4;
SQL
  (umask 077 && printf '%s' "$password" >"$_tabulon_services_dir/mariadb-password")

  export TABULON_TEST_MYSQL_HOST=127.0.0.1
  export TABULON_TEST_MYSQL_PORT=$port
  export TABULON_TEST_MYSQL_USER=tabulon
  export TABULON_TEST_MYSQL_PASSWORD=$password
  export TABULON_TEST_MYSQL_DATABASE=tabulon
}

_tabulon_stop_mariadb() {
  local dir=$1/mariadb pid
  [[ -f "$dir/server.pid" ]] || return 0
  pid=$(cat "$dir/server.pid")
  kill -0 "$pid" 2>/dev/null || return 0
  local admin=(--no-defaults --socket="$dir/socket" --user="$(id -un)")
  [[ $(id -u) -eq 0 ]] && admin=(--no-defaults --socket="$dir/socket" --user=root)
  mariadb-admin "${admin[@]}" --connect-timeout=5 shutdown >/dev/null 2>&1 || kill "$pid" 2>/dev/null || true
  for _ in $(seq 1 100); do
    kill -0 "$pid" 2>/dev/null || return 0
    sleep 0.1
  done
  kill -9 "$pid" 2>/dev/null || true
}

# --- sshd ---------------------------------------------------------------------------------------------

# An SSH server on a free loopback port with host keys of its own (and a second pair that it never uses,
# for a known_hosts entry that no longer matches), and two client keys in its authorized_keys, one of them
# locked with a passphrase. It only forwards: no shell, no other forwarding. As root it signs in a user
# made for this run (also by password; removed again on stop); otherwise only ourselves, by key.
_tabulon_start_sshd() {
  local dir=$_tabulon_services_dir/sshd port attempt user password passphrase alive
  mkdir -p "$dir"
  chmod 755 "$dir"
  passphrase=$(_tabulon_random_secret)
  ssh-keygen -q -t ed25519 -N '' -C tabulon-test-host -f "$dir/host_key" &&
    ssh-keygen -q -t ed25519 -N '' -C tabulon-other-host -f "$dir/other_host_key" &&
    ssh-keygen -q -t ed25519 -N '' -C tabulon-test-client -f "$dir/client_key" &&
    ssh-keygen -q -t ed25519 -N "$passphrase" -C tabulon-test-locked -f "$dir/locked_key" || return 1
  # sshd reads this file as the user who signs in.
  cat "$dir/client_key.pub" "$dir/locked_key.pub" >"$dir/authorized_keys"
  chmod 644 "$dir/authorized_keys"
  (umask 077 && printf '%s' "$passphrase" >"$_tabulon_services_dir/ssh-key-passphrase")
  if [[ $(id -u) -eq 0 ]]; then
    user=tabulon-ssh-$(LC_ALL=C tr -dc 'a-z0-9' </dev/urandom | head -c 8)
    useradd --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin --no-user-group \
      "$user" >/dev/null 2>&1 || return 1
    echo "$user" >"$dir/user"
    password=$(_tabulon_random_secret)
    printf '%s:%s\n' "$user" "$password" | chpasswd || return 1
    (umask 077 && printf '%s' "$password" >"$_tabulon_services_dir/ssh-password")
    # The server's privilege separation needs its empty folder.
    mkdir -p /run/sshd && chmod 755 /run/sshd
  else
    user=$(id -un)
  fi
  for attempt in 1 2 3 4 5; do
    port=$(_tabulon_free_port) || return 1
    cat >"$dir/sshd_config" <<CONFIG
Port $port
ListenAddress 127.0.0.1
HostKey $dir/host_key
PidFile $dir/sshd.pid
AuthorizedKeysFile $dir/authorized_keys
StrictModes no
UsePAM no
PubkeyAuthentication yes
PasswordAuthentication $([[ -n "${password:-}" ]] && echo yes || echo no)
KbdInteractiveAuthentication no
PermitRootLogin no
AllowUsers $user
AllowTcpForwarding local
AllowAgentForwarding no
X11Forwarding no
PermitTTY no
PrintMotd no
LogLevel ERROR
CONFIG
    setsid /usr/sbin/sshd -D -e -f "$dir/sshd_config" </dev/null >"$dir/sshd.log" 2>&1 &
    echo $! >"$dir/server.pid"
    alive=
    for _ in $(seq 1 100); do
      if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
        alive=yes
        break
      fi
      kill -0 "$(cat "$dir/server.pid")" 2>/dev/null || break
      sleep 0.1
    done
    [[ -n "$alive" ]] && break
    kill "$(cat "$dir/server.pid")" 2>/dev/null || true
    port=
  done
  [[ -n "$port" ]] || { cat "$dir/sshd.log" >&2; return 1; }

  export TABULON_TEST_SSH_HOST=127.0.0.1
  export TABULON_TEST_SSH_PORT=$port
  export TABULON_TEST_SSH_USER=$user
  export TABULON_TEST_SSH_KEY=$dir/client_key
  export TABULON_TEST_SSH_LOCKED_KEY=$dir/locked_key
  export TABULON_TEST_SSH_KEY_PASSPHRASE=$passphrase
  export TABULON_TEST_SSH_HOST_KEY=$dir/host_key.pub
  export TABULON_TEST_SSH_OTHER_HOST_KEY=$dir/other_host_key.pub
  if [[ -n "${password:-}" ]]; then
    export TABULON_TEST_SSH_PASSWORD=$password
  fi
}

_tabulon_stop_sshd() {
  local dir=$1/sshd pid
  if [[ -f "$dir/server.pid" ]]; then
    pid=$(cat "$dir/server.pid")
    kill "$pid" 2>/dev/null || true
    for _ in $(seq 1 50); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -9 "$pid" 2>/dev/null || true
  fi
  if [[ -f "$dir/user" && $(id -u) -eq 0 ]]; then
    userdel "$(cat "$dir/user")" >/dev/null 2>&1 || true
  fi
}
