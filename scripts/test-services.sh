# Sourced by scripts/test. start_test_services starts what the tests need and exports where to reach
# it; stop_test_services stops all of it. The database servers and the secret store join here.

start_test_services() {
  :
}

stop_test_services() {
  :
}
