-- A user's session in headless Neovim with nvim-dap, driven by neovim.test.js: the
-- configuration is docs/dap.md's own block (TVL_NVIM_CONFIG); what the session showed is
-- written as JSON to TVL_NVIM_RESULT, which the test checks. Every wait is bounded.
local result_file = assert(os.getenv('TVL_NVIM_RESULT'))
local main = assert(os.getenv('TVL_NVIM_SCRIPT'))
local result = { stops = {}, outputs = {}, values = {} }

local function finish(failure)
  result.failure = failure
  local f = assert(io.open(result_file, 'w'))
  f:write(vim.fn.json_encode(result))
  f:close()
  vim.cmd('qall!')
end

local ok, failure = pcall(function()
  dofile(assert(os.getenv('TVL_NVIM_CONFIG')))
  local dap = require('dap')
  dap.listeners.after.event_stopped['tvl-test'] = function(_, body)
    table.insert(result.stops, { reason = body.reason, description = body.description })
  end
  dap.listeners.after.event_output['tvl-test'] = function(_, body)
    table.insert(result.outputs, body.output)
  end
  dap.listeners.after.event_exited['tvl-test'] = function(_, body) result.exit_code = body.exitCode end
  -- nvim-dap asks for the stack once a stop: its top frame is where the editor shows the stop.
  local tops = {}
  dap.listeners.after.stackTrace['tvl-test'] = function(_, err, response)
    if not err and response.stackFrames[1] then table.insert(tops, response.stackFrames[1]) end
  end

  local function wait(what, condition)
    if not vim.wait(8000, condition, 10) then error('timed out waiting for ' .. what) end
  end
  -- The session is stopped on its top frame with the stops' count at `count`.
  local function stopped(count)
    wait('stop ' .. count, function() return #result.stops >= count and #tops >= count end)
    local frame = tops[count]
    return { reason = result.stops[count].reason, file = vim.fn.fnamemodify(frame.source.path, ':t'), line = frame.line }
  end
  local function evaluate(text)
    local answer
    dap.session():evaluate(text, function(err, response)
      answer = err and ('error: ' .. (err.message or vim.inspect(err))) or response.result
    end)
    wait('the value of ' .. text, function() return answer ~= nil end)
    return answer
  end
  local function at(line)
    vim.cmd('edit ' .. main)
    vim.api.nvim_win_set_cursor(0, { line, 0 })
  end

  -- A request of the session's own (what nvim-dap has no function for), its answer.
  local function request(command, arguments)
    local answer
    dap.session():request(command, arguments, function(err, response)
      answer = err and { error = err.message or vim.inspect(err) } or response
    end)
    wait('the answer to ' .. command, function() return answer ~= nil end)
    if answer.error then error(command .. ': ' .. answer.error) end
    return answer
  end

  local scenarios = {}
  -- The first configuration: the resident emulator, forward only.
  function scenarios.forward()
    vim.cmd('edit ' .. main)
    result.filetype = vim.bo.filetype
    at(3)
    dap.set_breakpoint('V5 = 3')
    at(4)
    dap.set_breakpoint(nil, nil, 'count {V5}')
    dap.run(dap.configurations.tvl[1])   -- what continue() starts once it is picked
    result.path = {}
    table.insert(result.path, stopped(1))           -- entry
    dap.continue()
    table.insert(result.path, stopped(2))           -- the conditional breakpoint
    result.values.V5 = evaluate('V5')
    result.values.let = evaluate('LET V1 = 42')
    result.values.V1 = evaluate('V1')
    result.values.expression = evaluate('V5 * 2 + V1')
    dap.clear_breakpoints()
    at(7)
    dap.set_breakpoint()
    dap.continue()
    table.insert(result.path, stopped(3))           -- the CALL line
    dap.step_into()
    table.insert(result.path, stopped(4))
    dap.step_over()
    table.insert(result.path, stopped(5))
    dap.step_out()
    table.insert(result.path, stopped(6))
    dap.continue()
    table.insert(result.path, stopped(7))           -- the failed line
    dap.step_over()
    table.insert(result.path, stopped(8))
    result.values.after = evaluate('V5')
    dap.terminate()
    wait('the exit code', function() return result.exit_code ~= nil end)
  end

  -- The second configuration: against the script's recording, back in time too.
  function scenarios.history()
    at(5)
    dap.set_breakpoint()
    dap.run(dap.configurations.tvl[2])
    result.path = {}
    local function stop_with_v5(count)
      local s = stopped(count)
      s.V5 = evaluate('V5')
      table.insert(result.path, s)
    end
    stop_with_v5(1)                             -- entry
    for count = 2, 4 do
      dap.continue()
      stop_with_v5(count)                       -- the breakpoint in the loop
    end
    dap.reverse_continue()
    stop_with_v5(5)                             -- its hit before
    dap.step_back()
    stop_with_v5(6)                             -- the GOTO of the loop
    dap.clear_breakpoints()
    request('setFunctionBreakpoints', { breakpoints = { { name = 'DOUBLE' } } })
    dap.continue()
    stop_with_v5(7)
    local info = request('dataBreakpointInfo', { name = 'V7' })
    request('setDataBreakpoints', { breakpoints = { { dataId = info.dataId } } })
    request('setFunctionBreakpoints', { breakpoints = {} })
    dap.continue()
    stop_with_v5(8)
    result.data_stop = result.stops[8].description
    dap.restart()
    stop_with_v5(9)
    dap.terminate()
    wait('the exit code', function() return result.exit_code ~= nil end)
  end

  scenarios[os.getenv('TVL_NVIM_SCENARIO') or 'forward']()
end)
finish(not ok and tostring(failure) or nil)
