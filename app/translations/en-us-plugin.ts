<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US" sourcelanguage="zh_CN">
<context>
    <name>GeneralTemperWidget</name>
    <message>
        <source>Form</source>
        <translation>Form</translation>
    </message>
    <message>
        <source>自动读取</source>
        <translation>Auto read</translation>
    </message>
    <message>
        <source>间隔时间:</source>
        <translation>Interval:</translation>
    </message>
    <message>
        <source>ms</source>
        <translation> ms</translation>
    </message>
    <message>
        <source>500ms-2000ms</source>
        <translation>(500-2000 ms)</translation>
    </message>
    <message>
        <source>读取</source>
        <translation>Read</translation>
    </message>
    <message>
        <source>保存</source>
        <translation>Save</translation>
    </message>
    <message>
        <source>停止自动读取</source>
        <translation>Stop auto read</translation>
    </message>
    <message>
        <source>警告</source>
        <translation>Warning</translation>
    </message>
    <message>
        <source>温度通道数和配置不一置</source>
        <translation>Temperature channels do not match the configuration</translation>
    </message>
    <message>
        <source>当前值:</source>
        <translation>Current:</translation>
    </message>
    <message>
        <source>目标值:</source>
        <translation>Target:</translation>
    </message>
    <message>
        <source>温控:</source>
        <translation>Heater:</translation>
    </message>
    <message>
        <source>关</source>
        <translation>Off</translation>
    </message>
    <message>
        <source>开</source>
        <translation>On</translation>
    </message>
    <message>
        <source>保存温度成功</source>
        <translation>Temperatures saved</translation>
    </message>
    <message>
        <source>未配置对应喷头类型的温度%1</source>
        <translation>No temperatures configured for head type %1</translation>
    </message>
    <message>
        <source>导入温度参数失败，板卡编号：%1</source>
        <translation>Failed to load temperatures, board: %1</translation>
    </message>
    <message>
        <source>导入温度开关量失败，板卡编号：%1</source>
        <translation>Failed to load heater switches, board: %1</translation>
    </message>
    <message>
        <source>喷头%1-%2</source>
        <translation>Head %1-%2</translation>
    </message>
    <message>
        <source>水泵%1</source>
        <translation>Pump %1</translation>
    </message>
    <message>
        <source>喷头%1电阻异常</source>
        <translation>Resistance fault on head %1</translation>
    </message>
    <message>
        <source>保存温度失败，板卡编号：%1</source>
        <translation>Failed to save temperatures, board: %1</translation>
    </message>
    <message>
        <source>读取温度配置文件失败：%1</source>
        <translation>Failed to read the temperature config file: %1</translation>
    </message>
    <message>
        <source>保存温度配置文件失败：%1</source>
        <translation>Failed to save the temperature config file: %1</translation>
    </message>
    <message>
        <source>保存水冷失败，板卡编号：%1</source>
        <translation>Failed to save water cooling, board: %1</translation>
    </message>
    <message>
        <source>提示</source>
        <translation>Tip</translation>
    </message>
    <message>
        <source>没有板卡，温度未保存</source>
        <translation>No board: the temperatures were not saved</translation>
    </message>
</context>
<context>
    <name>GeneralvolWidget</name>
    <message>
        <source>Form</source>
        <translation>Form</translation>
    </message>
    <message>
        <source>当前板:</source>
        <translation>Board:</translation>
    </message>
    <message>
        <source>读取</source>
        <translation>Read</translation>
    </message>
    <message>
        <source>保存</source>
        <translation>Save</translation>
    </message>
    <message>
        <source>提示</source>
        <translation>Tip</translation>
    </message>
    <message>
        <source>推荐值:</source>
        <translation>Recommended:</translation>
    </message>
    <message>
        <source>当前值:</source>
        <translation>Current:</translation>
    </message>
    <message>
        <source>目标值:</source>
        <translation>Target:</translation>
    </message>
    <message>
        <source>警告</source>
        <translation>Warning</translation>
    </message>
    <message>
        <source>读取电压失败</source>
        <translation>Failed to read voltages</translation>
    </message>
    <message>
        <source>喷头通道数与配置参数不一致</source>
        <translation>Head channels do not match the configuration</translation>
    </message>
    <message>
        <source>保存电压成功</source>
        <translation>Voltages saved</translation>
    </message>
    <message>
        <source>保存电压失败</source>
        <translation>Failed to save voltages</translation>
    </message>
    <message>
        <source>导入电压参数失败</source>
        <translation>Failed to load voltages</translation>
    </message>
    <message>
        <source>先在电压配置中支持该喷头电压类型%1</source>
        <translation>Add head voltage type %1 to the voltage configuration first</translation>
    </message>
    <message>
        <source>喷头%1</source>
        <translation>Head %1</translation>
    </message>
    <message>
        <source>参数不合理，请重新输入.行:%1列:%2</source>
        <translation>Invalid value, please enter it again. Row: %1, column: %2</translation>
    </message>
    <message>
        <source>没有板卡，电压未读取</source>
        <translation>No board: the voltages were not read</translation>
    </message>
    <message>
        <source>没有板卡，电压未保存</source>
        <translation>No board: the voltages were not saved</translation>
    </message>
</context>
<context>
    <name>WaveOptionPanelHost</name>
    <message>
        <source>pulse panel</source>
        <translation>Pulse Panel</translation>
    </message>
</context>
<context>
    <name>WaveOptionWidget</name>
    <message>
        <source>Form</source>
        <translation>Form</translation>
    </message>
    <message>
        <source>波形类型：</source>
        <translation>Waveform type:</translation>
    </message>
    <message>
        <source>读取</source>
        <translation>Read</translation>
    </message>
    <message>
        <source>保存</source>
        <translation>Save</translation>
    </message>
    <message>
        <source>导入波形</source>
        <translation>Load Waveform</translation>
    </message>
    <message>
        <source>高级模式</source>
        <translation>Advanced</translation>
    </message>
    <message>
        <source>当前板卡：</source>
        <translation>Board:</translation>
    </message>
    <message>
        <source>选择文件</source>
        <translation>Select File</translation>
    </message>
    <message>
        <source>警告</source>
        <translation>Warning</translation>
    </message>
    <message>
        <source>导入文件错误</source>
        <translation>File import error</translation>
    </message>
    <message>
        <source>文件错误</source>
        <translation>File error</translation>
    </message>
    <message>
        <source>导入波形成功</source>
        <translation>Waveform loaded</translation>
    </message>
    <message>
        <source>波形类型:</source>
        <translation>Waveform type:</translation>
    </message>
    <message>
        <source>读取波形类型失败</source>
        <translation>Failed to read the waveform type</translation>
    </message>
    <message>
        <source>获取波形组列表失败</source>
        <translation>Failed to read the waveform groups</translation>
    </message>
    <message>
        <source>保存波形类型失败，板卡编号：%1</source>
        <translation>Failed to save the waveform type, board: %1</translation>
    </message>
    <message>
        <source>没有板卡，波形类型未发送</source>
        <translation>No board: the waveform type was not sent</translation>
    </message>
    <message>
        <source>保存波形类型成功</source>
        <translation>Waveform type saved</translation>
    </message>
    <message>
        <source>发送波形到指定板卡%1失败</source>
        <translation>Failed to send the waveform to board %1</translation>
    </message>
    <message>
        <source>提示</source>
        <translation>Tip</translation>
    </message>
    <message>
        <source>导入波形到指定板卡%1成功</source>
        <translation>Waveform loaded to board %1</translation>
    </message>
    <message>
        <source>导入波形到指定板卡%1失败</source>
        <translation>Failed to load the waveform to board %1</translation>
    </message>
    <message>
        <source>没有板卡，波形未导入</source>
        <translation>No board: the waveform was not loaded</translation>
    </message>
</context>
</TS>
