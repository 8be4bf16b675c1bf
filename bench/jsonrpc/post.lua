wrk.method = "POST"
wrk.body = '{"jsonrpc":"2.0","method":"system.ping","id":1}'
wrk.headers["Content-Type"] = "application/json"
